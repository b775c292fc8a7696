#pragma once
// A class on paper: the class report (one A4 page for a class of up to 45:
// the table of pupils and the ten facts the class misses most) and the
// whole class's 错题练习 (one sheet a pupil from that pupil's own mistakes
// book, each followed by its key).
#include "core/topic.h"
#include "paper/sheet.h"
#include "records/classview.h"

#include <string>
#include <vector>

class QPagedPaintDevice;

namespace kousuan {
class Random;
}

namespace kousuan::paper {

struct ClassReport {
    std::string className;  // "一年级1班"
    std::string periodName; // "本周"
    std::string date;       // "2027年1月4日"
    int speedGoal = records::kDefaultSpeedGoal;
    std::vector<records::ClassPupilRow> rows; // in the order shown
    std::vector<std::string> mostMissed;      // records::mostMissedInWords
};

/// Paints the report on one page of a device setUpPage has prepared;
/// false when the device cannot be painted on.
bool paintClassReport(QPagedPaintDevice& device, const ClassReport& report);

struct PupilSheet {
    std::string pupil;
    bool fromBook = true; // false: the book is empty and the sheet is of the topic, as its header says
    Sheet sheet;
};

/// One sheet a pupil, each followed by its key, headed with the pupil's name.
bool paintPupilSheets(QPagedPaintDevice& device, const std::vector<PupilSheet>& sheets);

/// The whole class's 错题练习: for each pupil, the book's facts first and the
/// rest by `topic`, drawn from `random`.
std::vector<PupilSheet> classReviewSheets(const records::ClassRecords& records, Topic topic, Random& random);

} // namespace kousuan::paper
