#pragma once
// The worksheet's commands for topics and paper, in its context menu: the
// 题型 submenu (one topic checked; the choice is kept between runs), 打印…,
// 保存为PDF… and 打印多份… (how many sheets, how many problems a sheet,
// where the keys go). Everything here draws from the generator it is given,
// never from the program's: the design's sequence goes on untouched.
#include "core/topic.h"
#include "paper/sheet.h"

#include <QObject>
#include <QString>

#include <array>
#include <string>
#include <vector>

class QAction;
class QWidget;
class TForm1;
class TForm2;

namespace kousuan {
class Random;
namespace platform {
class Boxes;
}
}

class PaperMenu : public QObject {
public:
    /// Adds the commands to the worksheet's menu and applies the topic kept
    /// from the last run. Printing comes from the print module in `modules`
    /// (empty: the program's own folder for modules); where a saved PDF went
    /// is told in a message of `boxes`.
    PaperMenu(TForm1& form1, TForm2& form2, kousuan::Random& paperRandom, kousuan::platform::Boxes& boxes,
              QString modules = {});

    /// Puts the commands into the worksheet's menu and takes up the stored
    /// topic; start-up calls it once the worksheet has been drawn.
    void start();

    kousuan::Topic topic() const { return topic_; }
    /// Deals, games and printed sheets use `topic` from now on; it is kept.
    void choose(kousuan::Topic topic);

    /// Prints the given problems (thirty a sheet, each with its key) through
    /// the print dialog, headed with `heading` in the topic's place: the way
    /// in for a sheet of the pupil's mistakes.
    void printProblems(const std::vector<std::string>& problems, const QString& heading);

    void print();      // 打印…: the thirty problems on screen
    void savePdf();    // 保存为PDF…: the same, as a PDF file
    void printClassSet(); // 打印多份…: N different sheets

private:
    std::vector<kousuan::paper::Sheet> shownSheet();
    std::vector<kousuan::paper::Sheet> freshSheets(int count, int perSheet);
    void printSheets(const std::vector<kousuan::paper::Sheet>& sheets, kousuan::paper::KeyPlacement keys);
    void saveSheets(const std::vector<kousuan::paper::Sheet>& sheets, kousuan::paper::KeyPlacement keys);
    void tellSaved(const QString& path);
    void apply();

    TForm1& form1_;
    TForm2& form2_;
    kousuan::Random& random_;
    kousuan::platform::Boxes& boxes_;
    QString modules_;
    kousuan::Topic topic_ = kousuan::kDefaultTopic;
    std::array<QAction*, kousuan::kTopicCount> topicActions_{};
};
