#pragma once
// The worksheet's commands for paper, in its context menu: 打印…,
// 保存为PDF… and 打印多份… (how many sheets of which topic, how many
// problems a sheet, where the keys go). A sheet is of the topic the 题型
// submenu has checked, unless the class set names another. Everything
// here draws from the generator it is given, never from the program's: the
// design's sequence goes on untouched.
#include "core/topic.h"
#include "paper/sheet.h"

#include <QObject>
#include <QString>

#include <string>
#include <vector>

class QWidget;
class TForm1;
class TopicMenu;

namespace kousuan {
class Random;
namespace platform {
class Boxes;
}
}

class PaperMenu : public QObject {
public:
    /// Fresh sheets are of the topic `topics` has checked. Printing comes
    /// from the print module in `modules` (empty: the program's own folder
    /// for modules); where a saved PDF went is told in a message of `boxes`.
    PaperMenu(TForm1& form1, const TopicMenu& topics, kousuan::Random& paperRandom, kousuan::platform::Boxes& boxes,
              QString modules = {});

    /// Puts the commands into the worksheet's menu; start-up calls it once
    /// the worksheet has been drawn, after the topics' submenu.
    void start();

    /// Prints the given problems (thirty a sheet, each with its key) through
    /// the print dialog, headed with `heading` in the topic's place: the way
    /// in for a sheet of the pupil's mistakes.
    void printProblems(const std::vector<std::string>& problems, const QString& heading);

    void print();      // 打印…: the thirty problems on screen
    void savePdf();    // 保存为PDF…: the same, as a PDF file
    void printClassSet(); // 打印多份…: N different sheets

private:
    std::vector<kousuan::paper::Sheet> shownSheet();
    std::vector<kousuan::paper::Sheet> freshSheets(int count, int perSheet, kousuan::Topic topic);
    void printSheets(const std::vector<kousuan::paper::Sheet>& sheets, kousuan::paper::KeyPlacement keys);
    void saveSheets(const std::vector<kousuan::paper::Sheet>& sheets, kousuan::paper::KeyPlacement keys);
    void tellSaved(const QString& path);

    TForm1& form1_;
    const TopicMenu& topics_;
    kousuan::Random& random_;
    kousuan::platform::Boxes& boxes_;
    QString modules_;
};
