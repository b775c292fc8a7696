#pragma once
// A worksheet on paper: A4 portrait, the title, boxes and lines for class,
// name, date, time taken and score, the topic and the problems in columns,
// each with a blank after "=" (thirty in three columns of ten, fifty or a
// hundred in four narrower columns). Its answer key is the same sheet with
// the answers filled in and the same sheet number, on the page after it; or
// the keys of a whole set come together at the end, as many to a page as
// fit; or there are none.
#include <array>
#include <string>
#include <vector>

class QPagedPaintDevice;

namespace kousuan::paper {

inline constexpr int kProblemsPerSheet = 30;        // as on the worksheet
inline constexpr std::array<int, 3> kSheetSizes{30, 50, 100}; // what a sheet may hold
inline constexpr int kMaxProblemsPerSheet = 100;

struct Sheet {
    int number = 1;
    std::string topic;                 // as named in the menu
    std::vector<std::string> problems; // at most kMaxProblemsPerSheet, in order
};

enum class KeyPlacement {
    AfterEachSheet, // each sheet's key on the page after it
    AtEnd,          // every key, labelled with its sheet's number, after the last sheet
    None,
};

/// Cuts a list of problems into sheets of `perSheet`, numbered from 1.
std::vector<Sheet> SheetsOf(const std::vector<std::string>& problems, const std::string& topic,
                            int perSheet = kProblemsPerSheet);

/// Sets A4 portrait and the margins the layout expects.
void SetUpPage(QPagedPaintDevice& device);

/// What a sheet says above its problems: the title, the line under it (its
/// left end, and its right end on the sheet and on the key), and a name
/// written on the 姓名 line for a sheet printed for one pupil.
struct Heading {
    std::string title;
    std::string line;
    std::string right;
    std::string keyRight;
    std::string name;
};

/// A sheet's heading as the worksheet's menu prints it: the program's title,
/// the topic, the sheet's number.
Heading headingOf(const Sheet& sheet);

struct HeadedSheet {
    Heading heading;
    Sheet sheet;
};

/// Paints each sheet under its own heading, its key on the page after it,
/// on a device that SetUpPage has prepared; false as PaintSheets.
bool paintHeadedSheets(QPagedPaintDevice& device, const std::vector<HeadedSheet>& sheets);

/// Paints every sheet and the keys where `keys` says, on a device that
/// SetUpPage has prepared. Returns false when the device cannot be painted
/// on (a printer that would not start, a file that cannot be written).
bool PaintSheets(QPagedPaintDevice& device, const std::vector<Sheet>& sheets,
                 KeyPlacement keys = KeyPlacement::AfterEachSheet);

} // namespace kousuan::paper
