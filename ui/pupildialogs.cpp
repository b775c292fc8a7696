// The pupil list (学生…): typed names on one computer, the school's roster
// on a room computer.
#include "ui/recordswindow.h"

#include "service/names.h"

#include <QCollator>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// 确定 and 取消 for a dialog that picks from `list`; a double click or Enter
// on a name picks it too.
QDialogButtonBox* okCancel(QDialog& dialog, QListWidget& list)
{
    // The buttons have no parent yet; adding them to the dialog's layout makes the dialog their
    // owner, so the caller has to do that.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // QDialog::accept is virtual, so this connection and the list's below still end in
    // PupilDialog::accept(), and 确定, a double click and Enter on a name pass the same check there.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(&list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
    return buttons;
}

} // namespace

// Lists `pupils` in the order given and offers a button for each action that is set. After exec()
// the caller reads the outcome from chosen(). Renaming and hiding do not wait for that: they call
// their action as the button is pressed, so 取消 does not take them back.
PupilDialog::PupilDialog(const QStringList& pupils, const QString& current, QWidget* parent,
                         PupilListActions actions)
    : QDialog(parent), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("pupilDialog"));
    setWindowTitle(QStringLiteral("学生"));
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("pupilList"));
    list_->setAccessibleName(QStringLiteral("学生名单"));
    list_->addItems(pupils);
    tellCurrentOnFocus(*list_);
    // A current pupil who is not on the list gives an empty result, on which first() may not be
    // called; no row is picked here then.
    const auto found = list_->findItems(current, Qt::MatchExactly);
    if (!found.isEmpty())
        list_->setCurrentItem(found.first());
    auto* listLabel = new QLabel(QStringLiteral("选一个名字（&L）："));
    listLabel->setBuddy(list_);

    newName_ = new QLineEdit;
    newName_->setObjectName(QStringLiteral("newPupil"));
    newName_->setAccessibleName(QStringLiteral("新学生的名字"));
    // Room for a name over the limit, so that the dialog can say the limit
    // (a paste of a page is still cut).
    newName_->setMaxLength(kMaxNameLength * 2);
    auto* nameLabel = new QLabel(QStringLiteral("或者写一个新名字（&N）："));
    nameLabel->setBuddy(newName_);
    problem_ = new QLabel;
    problem_->setObjectName(QStringLiteral("nameProblem"));
    problem_->setWordWrap(true);
    // Hidden until say() has something to tell; said() goes by this same flag.
    problem_->hide();

    auto* buttons = okCancel(*this, *list_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(listLabel);
    layout->addWidget(list_);
    layout->addWidget(nameLabel);
    layout->addWidget(newName_);
    if (actions_.rename || actions_.hide) {
        auto* row = new QHBoxLayout;
        if (actions_.rename) {
            auto* rename = new QPushButton(QStringLiteral("把选中的学生改成这个名字（&R）"));
            rename->setObjectName(QStringLiteral("renamePupil"));
            // Push buttons in a QDialog are auto-default, and Enter in the name field would press
            // one of them. Without it, Enter there is left to 确定.
            rename->setAutoDefault(false);
            connect(rename, &QPushButton::clicked, this, &PupilDialog::renamePicked);
            row->addWidget(rename);
        }
        if (actions_.hide) {
            auto* hide = new QPushButton(QStringLiteral("从名单上隐藏（&H）"));
            hide->setObjectName(QStringLiteral("hidePupil"));
            hide->setAccessibleDescription(QStringLiteral("记录都留着；再写这个名字，就回到名单上"));
            hide->setAutoDefault(false);
            connect(hide, &QPushButton::clicked, this, &PupilDialog::hidePicked);
            row->addWidget(hide);
        }
        layout->addLayout(row);
    }
    layout->addWidget(problem_);
    layout->addWidget(buttons);

    // The list keeps the focus, so that a screen reader says who is
    // current; what the pupil types goes on into the name field (the list
    // would take it as a search).
    list_->installEventFilter(this);
}

// Passes typing on the list over to the name field and leaves other events to the list. It needs
// both fields to exist, so the constructor installs it last.
bool PupilDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // "a" and Shift+"A" count as typing; Enter, the arrows, the space bar and Ctrl, Alt or
        // Meta combinations stay with the list. The test for empty text comes first because at(0)
        // needs a character.
        const bool typing = !key->text().isEmpty() && key->text().at(0).isPrint() && !key->text().at(0).isSpace() &&
                            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (typing) {
            // With the focus moved, the next keys reach the field by themselves. This one was
            // already addressed to the list, so it is sent on by hand or the name would lose its
            // first letter; returning true keeps the list from searching for it as well.
            newName_->setFocus();
            QCoreApplication::sendEvent(newName_, event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Closes the dialog only if nameProblem() finds nothing wrong with the typed text. The typed text
// is checked even when a listed name is picked, because chosen() prefers it. On a problem the
// dialog stays open with the text selected, so that typing replaces it.
void PupilDialog::accept()
{
    const QString problem = nameProblem(newName_->text());
    if (problem.isEmpty()) {
        QDialog::accept();
        return;
    }
    say(problem, newName_);
    newName_->selectAll();
}

// Said beside the fields and by the one given the focus, so that a screen
// reader hears it there.
void PupilDialog::say(const QString& text, QWidget* where)
{
    problem_->setText(text);
    problem_->show();
    // Only the field that gets the focus carries the message; the other's is cleared, or an older
    // message would still be read there. Both are set before the focus moves.
    newName_->setAccessibleDescription(where == newName_ ? text : QString());
    list_->setAccessibleDescription(where == list_ ? text : QString());
    where->setFocus();
}

QString PupilDialog::said() const
{
    // isHidden() rather than isVisible(): a label in a dialog not yet on screen is not visible,
    // but it counts as hidden only if hide() was called, so the answer also holds before exec().
    return problem_->isHidden() ? QString() : problem_->text();
}

// Renames the list's current pupil to the typed name, then rebuilds the list so that the new name
// stands in its sorted place. A missing row, a missing name or a refused rename leaves the list
// unchanged and moves the focus to the field to correct.
void PupilDialog::renamePicked()
{
    QListWidgetItem* item = list_->currentItem();
    const QString to = newName_->text().trimmed();
    if (!item) {
        say(QStringLiteral("先在名单里选要改名的学生。"), list_);
        return;
    }
    if (to.isEmpty()) {
        say(QStringLiteral("先写上新名字，再按改名。"), newName_);
        return;
    }
    // Copied now, because clear() below deletes the item and the closing message still needs the
    // old name.
    const QString from = item->text();
    if (const QString problem = actions_.rename(from, to); !problem.isEmpty()) {
        say(problem, newName_);
        newName_->selectAll();
        return;
    }
    // The name as kept (the service folds spaces and wide letters).
    QStringList names;
    // The row is compared, not the text. With 甲, 乙, 丙 listed and 乙 renamed to 丁, `names` is 甲, 丁,
    // 丙 before sorting. This has to run before clear(), while `item` still exists.
    for (int row = 0; row < list_->count(); ++row)
        names << (row == list_->row(item) ? normalizedName(to) : list_->item(row)->text());
    sortNames(names);
    list_->clear();
    list_->addItems(names);
    // Looked up in its normalized form, since that is what the list now holds. value(0) gives null
    // instead of failing if nothing matches.
    list_->setCurrentItem(list_->findItems(normalizedName(to), Qt::MatchExactly).value(0));
    // Text left here would go before the picked row in chosen().
    newName_->clear();
    // The two-argument arg() fills both places in one pass, so a "%2" inside the old name stays as
    // it is.
    say(QStringLiteral("%1改名为%2了，以前的记录都跟着改了。").arg(from, normalizedName(to)), list_);
}

void PupilDialog::hidePicked()
{
    QListWidgetItem* item = list_->currentItem();
    if (!item) {
        say(QStringLiteral("先在名单里选要隐藏的学生。"), list_);
        return;
    }
    const QString name = item->text();
    if (const QString problem = actions_.hide(name); !problem.isEmpty()) {
        say(problem, list_);
        return;
    }
    // Deleting the item also takes it out of the list; its name was copied above for the message.
    delete item;
    say(QStringLiteral("%1不在名单上了，记录都留着；再写这个名字，%1就回来了。").arg(name), list_);
}

// The typed name wins over the picked row. With neither, the result is empty, and the caller gets
// that empty string.
QString PupilDialog::chosen() const
{
    const QString typed = newName_->text().trimmed();
    if (!typed.isEmpty())
        return typed;
    return list_->currentItem() ? list_->currentItem()->text() : QString();
}

RosterDialog::RosterDialog(const std::vector<RosterClass>& classes, std::optional<qint64> current, QWidget* parent)
    : QDialog(parent), roster_(classes)
{
    setObjectName(QStringLiteral("rosterDialog"));
    setWindowTitle(QStringLiteral("学生"));
    // Names as a Chinese reader looks for them: by pinyin, not by code point.
    QCollator chinese{QLocale(QLocale::Chinese, QLocale::China)};
    // The dialog sorts its own copy of the roster, and does so before filling the class box: a
    // class's index in the box is used as its index in roster_ by showClass() and chosen().
    const auto before = [&](const QString& a, const QString& b) { return chinese.compare(a, b) < 0; };
    std::sort(roster_.begin(), roster_.end(), [&](const auto& a, const auto& b) { return before(a.name, b.name); });
    for (auto& group : roster_)
        std::sort(group.pupils.begin(), group.pupils.end(),
                  [&](const auto& a, const auto& b) { return before(a.name, b.name); });

    classes_ = new QComboBox;
    classes_->setObjectName(QStringLiteral("classList"));
    classes_->setAccessibleName(QStringLiteral("班级"));
    auto* classLabel = new QLabel(QStringLiteral("班级（&C）："));
    classLabel->setBuddy(classes_);
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("pupilList"));
    list_->setAccessibleName(QStringLiteral("学生名单"));
    tellCurrentOnFocus(*list_);
    auto* listLabel = new QLabel(QStringLiteral("选一个名字（&L）："));
    listLabel->setBuddy(list_);

    // Class 0 is shown when there is no current pupil or the roster does not contain them.
    int currentClass = 0;
    for (std::size_t c = 0; c < roster_.size(); ++c) {
        classes_->addItem(roster_[c].name);
        for (const auto& pupil : roster_[c].pupils)
            if (current && pupil.id == *current)
                currentClass = static_cast<int>(c);
    }
    // Connected after the box is filled, because the first item added becomes current and would
    // already call showClass().
    connect(classes_, &QComboBox::currentIndexChanged, this, &RosterDialog::showClass);
    // The box signals only a change of index. For class 0, already current, it stays silent, so
    // showClass() is called directly as well.
    classes_->setCurrentIndex(currentClass);
    showClass(currentClass);
    // Found by id, as two pupils may share a name; the rows exist only after showClass().
    if (current)
        for (int row = 0; row < list_->count(); ++row)
            if (list_->item(row)->data(Qt::UserRole).toLongLong() == *current)
                list_->setCurrentRow(row);

    auto* buttons = okCancel(*this, *list_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(classLabel);
    layout->addWidget(classes_);
    layout->addWidget(listLabel);
    layout->addWidget(list_);
    if (roster_.empty())
        layout->addWidget(new QLabel(QStringLiteral("还没有从学校服务器拿到班级名单。")));
    layout->addWidget(buttons);
}

// Clearing comes first, so an index outside the roster, such as the box's -1 when it is empty,
// leaves an empty list.
void RosterDialog::showClass(int index)
{
    list_->clear();
    if (index < 0 || index >= static_cast<int>(roster_.size()))
        return;
    for (const auto& pupil : roster_[static_cast<std::size_t>(index)].pupils) {
        auto* item = new QListWidgetItem(pupil.name, list_);
        // The id travels with the row, so chosen() need not search for the pupil by name.
        item->setData(Qt::UserRole, pupil.id);
    }
}

// Gives nothing when the roster is empty or no row is current, as in a class without pupils.
std::optional<RosterChoice> RosterDialog::chosen() const
{
    const int index = classes_->currentIndex();
    const QListWidgetItem* item = list_->currentItem();
    if (index < 0 || index >= static_cast<int>(roster_.size()) || !item)
        return std::nullopt;
    return RosterChoice{item->data(Qt::UserRole).toLongLong(), roster_[static_cast<std::size_t>(index)].name,
                        item->text()};
}
