// The teacher's two dialogs over the class service: the login and the
// roster's changes (add, rename, move; nothing is deleted).
#include "ui/classwindow.h"

#include "core/error.h"
#include "core/random.h"
#include "paper/classpaper.h"
#include "paper/pdf.h"
#include "paper/sheet.h"
#include "platform/announcer.h"
#include "platform/savefile.h"
#include "records/book.h"
#include "service/names.h"
#include "ui/classwidgets.h"
#include "ui/recordswindow.h"

#include <QCollator>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

using namespace kousuan;
using namespace classwidgets;
using SchoolClass = school::RosterClass;

// ---- The login ----

TeacherLogin::TeacherLogin(ClassService& service, QWidget* parent) : QDialog(parent), service_(service)
{
    setObjectName(QStringLiteral("teacherLogin"));
    setWindowTitle(QStringLiteral("班级记录：老师登录"));
    setAccessibleName(windowTitle());
    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("teacherName"));
    name_->setAccessibleName(QStringLiteral("登录名"));
    name_->setMaxLength(63);
    password_ = new QLineEdit;
    // Before anything asks how a screen reader sees it: as a password.
    password_->setEchoMode(QLineEdit::Password);
    password_->setObjectName(QStringLiteral("teacherPassword"));
    password_->setAccessibleName(QStringLiteral("密码"));
    message_ = new QLabel;
    message_->setObjectName(QStringLiteral("loginMessage"));
    message_->setWordWrap(true);

    auto* buttons = new QDialogButtonBox;
    login_ = buttons->addButton(QStringLiteral("登录"), QDialogButtonBox::AcceptRole);
    login_->setObjectName(QStringLiteral("loginButton"));
    login_->setDefault(true);
    auto* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setAccessibleName(QStringLiteral("取消"));
    connect(login_, &QPushButton::clicked, this, &TeacherLogin::logIn);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout(this);
    form->addRow(new QLabel(QStringLiteral("用老师的登录名和密码查看班级的练习记录。")));
    form->addRow(QStringLiteral("登录名(&N)："), name_);
    form->addRow(QStringLiteral("密码(&P)："), password_);
    form->addRow(message_);
    form->addRow(buttons);
    // A refusal comes while the focus stays in the password field: a screen
    // reader hears it through the dialog's speech channel.
    speech_ = new platform::SpeechChannel(this);
    name_->setFocus();
}

void TeacherLogin::logIn()
{
    const QString name = name_->text().trimmed();
    if (name.isEmpty() || password_->text().isEmpty()) {
        message_->setText(QStringLiteral("请写上登录名和密码。"));
        (name.isEmpty() ? name_ : password_)->setFocus();
        return;
    }
    login_->setEnabled(false);
    message_->setText(QStringLiteral("正在连接学校服务器……"));
    service_.login(
        name, password_->text(),
        [this](std::vector<SchoolClass> classes) {
            password_->clear();
            message_->clear();
            if (onLoggedIn_)
                onLoggedIn_(std::move(classes));
            accept();
        },
        [this](const QString& problem) {
            // Typed again for the next try: the field keeps nothing.
            password_->clear();
            message_->setText(problem);
            password_->setAccessibleDescription(problem);
            speech_->say(problem);
            login_->setEnabled(true);
            password_->setFocus();
        });
}

// ---- The roster ----

RosterEditor::RosterEditor(ClassService& service, std::vector<SchoolClass> classes, std::int64_t classId,
                           std::function<void()> changed, QWidget* parent)
    : QDialog(parent), service_(service), classId_(classId), changed_(std::move(changed))
{
    setObjectName(QStringLiteral("rosterEditor"));
    setWindowTitle(QStringLiteral("学生名单"));
    setAccessibleName(windowTitle());
    heading_ = new QLabel;
    pupils_ = new QListWidget;
    pupils_->setObjectName(QStringLiteral("rosterPupils"));
    pupils_->setAccessibleName(QStringLiteral("班里的学生"));
    tellCurrentOnFocus(*pupils_);
    auto* listLabel = new QLabel(QStringLiteral("学生(&L)："));
    listLabel->setBuddy(pupils_);
    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("rosterName"));
    name_->setAccessibleName(QStringLiteral("名字"));
    name_->setMaxLength(40);
    auto* nameLabel = new QLabel(QStringLiteral("名字(&N)："));
    nameLabel->setBuddy(name_);
    add_ = button(QStringLiteral("添加学生(&A)"), QStringLiteral("添加学生"));
    rename_ = button(QStringLiteral("改成这个名字(&R)"), QStringLiteral("改成这个名字"));
    moveTo_ = new QComboBox;
    moveTo_->setObjectName(QStringLiteral("rosterMoveTo"));
    moveTo_->setAccessibleName(QStringLiteral("转到的班级"));
    auto* moveLabel = new QLabel(QStringLiteral("转到(&T)："));
    moveLabel->setBuddy(moveTo_);
    move_ = button(QStringLiteral("转班(&M)"), QStringLiteral("转班"));
    message_ = new QLabel;
    message_->setObjectName(QStringLiteral("rosterMessage"));
    message_->setWordWrap(true);
    auto* close = button(QStringLiteral("关闭"), QStringLiteral("关闭"));

    connect(add_, &QPushButton::clicked, this, &RosterEditor::add);
    connect(rename_, &QPushButton::clicked, this, &RosterEditor::rename);
    connect(move_, &QPushButton::clicked, this, &RosterEditor::move);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(pupils_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item)
            name_->setText(item->text());
    });

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(name_, 1);
    nameRow->addWidget(add_);
    nameRow->addWidget(rename_);
    auto* moveRow = new QHBoxLayout;
    moveRow->addWidget(moveLabel);
    moveRow->addWidget(moveTo_, 1);
    moveRow->addWidget(move_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(listLabel);
    layout->addWidget(pupils_, 1);
    layout->addLayout(nameRow);
    layout->addLayout(moveRow);
    layout->addWidget(new QLabel(QStringLiteral("这里不删除学生，也不删除任何记录。")));
    layout->addWidget(message_);
    layout->addWidget(close);
    speech_ = new platform::SpeechChannel(this);
    setClasses(std::move(classes));
}

void RosterEditor::setClasses(std::vector<SchoolClass> classes)
{
    classes_ = std::move(classes);
    showClass();
}

void RosterEditor::showClass()
{
    const std::optional<std::int64_t> was = chosenPupil();
    pupils_->clear();
    moveTo_->clear();
    for (const auto& group : classes_) {
        if (group.id != classId_) {
            moveTo_->addItem(q(group.name), QVariant::fromValue<qint64>(group.id));
            continue;
        }
        heading_->setText(QStringLiteral("%1的学生名单").arg(q(group.name)));
        for (const auto& pupil : group.pupils) {
            auto* item = new QListWidgetItem(q(pupil.name), pupils_);
            item->setData(kPupilRole, QVariant::fromValue<qint64>(pupil.id));
            if (was && *was == pupil.id)
                pupils_->setCurrentItem(item);
        }
    }
}

std::optional<std::int64_t> RosterEditor::chosenPupil() const
{
    const QListWidgetItem* item = pupils_->currentItem();
    if (!item)
        return std::nullopt;
    return item->data(kPupilRole).toLongLong();
}

void RosterEditor::answered(const QString& message)
{
    message_->setText(message);
    speech_->say(message);
    for (QPushButton* each : {add_, rename_, move_})
        each->setEnabled(true);
}

void RosterEditor::add()
{
    const QString name = normalizedName(name_->text());
    if (name.isEmpty()) {
        message_->setText(QStringLiteral("请先写上新学生的名字。"));
        name_->setFocus();
        return;
    }
    for (QPushButton* each : {add_, rename_, move_})
        each->setEnabled(false);
    service_.addPupil(
        classId_, name,
        [this, name] {
            answered(QStringLiteral("已添加：%1").arg(name));
            name_->clear();
            changed_();
        },
        [this](const QString& problem) { answered(problem); });
}

void RosterEditor::rename()
{
    const auto pupil = chosenPupil();
    const QString name = normalizedName(name_->text());
    if (!pupil || name.isEmpty()) {
        message_->setText(QStringLiteral("请先选一个学生，再写上新的名字。"));
        return;
    }
    const QString before = pupils_->currentItem()->text();
    if (before == name)
        return;
    for (QPushButton* each : {add_, rename_, move_})
        each->setEnabled(false);
    service_.renamePupil(
        *pupil, name,
        [this, before, name] {
            answered(QStringLiteral("%1 已改名为 %2").arg(before, name));
            changed_();
        },
        [this](const QString& problem) { answered(problem); });
}

void RosterEditor::move()
{
    const auto pupil = chosenPupil();
    if (!pupil || moveTo_->currentIndex() < 0) {
        message_->setText(QStringLiteral("请先选一个学生和要转到的班级。"));
        return;
    }
    const QString name = pupils_->currentItem()->text();
    const QString to = moveTo_->currentText();
    for (QPushButton* each : {add_, rename_, move_})
        each->setEnabled(false);
    service_.movePupil(
        *pupil, moveTo_->currentData().toLongLong(),
        [this, name, to] {
            answered(QStringLiteral("%1 已转到 %2，记录也一起转过去了").arg(name, to));
            changed_();
        },
        [this](const QString& problem) { answered(problem); });
}

