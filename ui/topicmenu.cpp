#include "ui/topicmenu.h"

#include "core/worksheet.h"
#include "service/recordsservice.h"
#include "ui/unit1.h"
#include "ui/unit2.h"
#include "ui/worksheetmenu.h"

#include <QActionGroup>
#include <QMenu>
#include <QSettings>

using namespace kousuan;

namespace {

const char* const kTopicSetting = "paper/topic";

// A file on every system (on Windows in the roaming application data, not
// the registry), which a test can move elsewhere with QSettings::setPath.
QSettings settings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kousuan"), QStringLiteral("kousuan"));
}

} // namespace

TopicMenu::TopicMenu(TForm1& form1, TForm2& form2, Random& paperRandom)
    : QObject(&form1), form1_(form1), form2_(form2), random_(paperRandom)
{
}

void TopicMenu::keepWith(RecordsService& records)
{
    records_ = &records;
    records.whenPupilChanges([this] { adopt(records_->topic()); });
}

void TopicMenu::start()
{
    WorksheetMenu& menu = form1_.menu();
    QMenu* submenu = menu.addSubmenu(QStringLiteral("题型"));
    submenu->setAccessibleName(QStringLiteral("题型"));
    auto* group = new QActionGroup(submenu);
    group->setExclusive(true);
    for (const auto& info : topics()) {
        const Topic topic = info.topic;
        QAction* action = menu.add(QString::fromUtf8(info.name), {}, [this, topic] { choose(topic); }, submenu);
        action->setCheckable(true);
        group->addAction(action);
        actions_[static_cast<std::size_t>(topic)] = action;
    }

    // The records may have named the pupil's topic already.
    if (!known_) {
        // The stored key is outside input: only a key a topic has is taken.
        const auto stored =
            topicFromKey(settings().value(QString::fromLatin1(kTopicSetting)).toString().toStdString());
        topic_ = stored.value_or(kDefaultTopic);
    }
    apply();
}

void TopicMenu::choose(Topic topic)
{
    if (records_)
        records_->chooseTopic(topic);
    adopt(topic);
}

void TopicMenu::adopt(Topic topic)
{
    topic_ = topic;
    known_ = true; // the computer's setting no longer decides
    remember();
    if (actions_[0]) // the submenu is there
        apply();
}

void TopicMenu::remember()
{
    settings().setValue(QString::fromLatin1(kTopicSetting), QString::fromStdString(topicKey(topic_)));
}

void TopicMenu::apply()
{
    actions_[static_cast<std::size_t>(topic_)]->setChecked(true);
    if (topic_ == kDefaultTopic) {
        // The design's own deal and game, from the program's generator.
        form1_.setDealer(nullptr);
        form2_.setProblemSource(nullptr);
        return;
    }
    const Topic topic = topic_;
    form1_.setDealer([this, topic](Worksheet& sheet) { return dealTopic(sheet, topic, random_); });
    form2_.setProblemSource([this, topic] { return makeTopicProblem(topic, random_); });
}
