#pragma once
// The worksheet's 题型 submenu: one topic checked. Where there are records
// the topic is the current pupil's, kept with the pupil's records, and
// another pupil brings another topic; the computer's settings remember the
// current one so that the first sheet of a run needs no disk but theirs.
// A topic other than the usual rule deals the worksheet and feeds the game
// from the generator it is given, never from the program's: the design's
// sequence goes on untouched.
#include "core/topic.h"

#include <QObject>

#include <array>

class QAction;
class RecordsService;
class TForm1;
class TForm2;

namespace kousuan {
class Random;
}

class TopicMenu : public QObject {
public:
    TopicMenu(TForm1& form1, TForm2& form2, kousuan::Random& paperRandom);

    /// Keeps the topic with the pupils' records from now on, and takes up a
    /// pupil's topic whenever another pupil becomes current.
    void keepWith(RecordsService& records);
    /// Puts the submenu into the worksheet's menu and takes up the stored
    /// topic; start-up calls it once the worksheet has been drawn.
    void start();

    kousuan::Topic topic() const { return topic_; }
    /// Deals, games and printed sheets use `topic` from now on; it is kept
    /// as the current pupil's.
    void choose(kousuan::Topic topic);

private:
    /// The current pupil's topic, not a choice: nothing is written for the pupil.
    void adopt(kousuan::Topic topic);
    void remember();
    void apply();

    TForm1& form1_;
    RecordsService* records_ = nullptr;
    bool known_ = false; // the pupil's topic has been taken up
    TForm2& form2_;
    kousuan::Random& random_;
    kousuan::Topic topic_ = kousuan::kDefaultTopic;
    std::array<QAction*, kousuan::kTopicCount> actions_{};
};
