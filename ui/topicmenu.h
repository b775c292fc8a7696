#pragma once
// The worksheet's 题型 submenu: one topic checked, the choice kept between
// runs. A topic other than the usual rule deals the worksheet and feeds the
// game from the generator it is given, never from the program's: the
// design's sequence goes on untouched.
#include "core/topic.h"

#include <QObject>

#include <array>

class QAction;
class TForm1;
class TForm2;

namespace kousuan {
class Random;
}

class TopicMenu : public QObject {
public:
    TopicMenu(TForm1& form1, TForm2& form2, kousuan::Random& paperRandom);

    /// Puts the submenu into the worksheet's menu and takes up the stored
    /// topic; start-up calls it once the worksheet has been drawn.
    void start();

    kousuan::Topic topic() const { return topic_; }
    /// Deals, games and printed sheets use `topic` from now on; it is kept.
    void choose(kousuan::Topic topic);

private:
    void apply();

    TForm1& form1_;
    TForm2& form2_;
    kousuan::Random& random_;
    kousuan::Topic topic_ = kousuan::kDefaultTopic;
    std::array<QAction*, kousuan::kTopicCount> actions_{};
};
