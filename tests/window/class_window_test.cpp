// The teacher's class window over a fake school server: the login and its
// three refusals, the class table (sorting, the unpractised, the goal), the
// facts, a pupil's record, the CSV and the PDF, and the roster's changes.
#include "core/random.h"
#include "core/worksheet.h"
#include "records/book.h"
#include "records/fact.h"
#include "school/server.h"
#include "service/classservice.h"
#include "tests/window/events.h"
#include "tests/window/recorder.h"
#include "ui/classwindow.h"
#include "ui/program.h"
#include "ui/recordswindow.h"
#include "ui/worksheetmenu.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

using namespace kousuan;
using kousuan::test_support::waitFor;
using school::ServerError;

// Drives a ClassWindow through its widgets and checks both what the teacher sees and which
// requests reached the server. A School holds the pupils, the records and a log of calls; the
// ClassService gets a FakeTeacher from a factory, which answers from that School on the service's
// thread, so the School's mutex guards what the two threads share. SetUp fills the School,
// openWindow() logs in and waits, and a test then acts and runs the event loop with waitFor()
// until the answer is back. Data meant for the first table must be in the School before
// openWindow().
const std::string kHost = "school.example";
// Fixed, so that day numbers and periods do not hang on the clock. kToday - 1 is a Tuesday, so the
// sheets SetUp dates yesterday still fall in the week shown.
const int kToday = records::dayOfDate({2027, 1, 6}); // a Wednesday: 本周 began on Monday
constexpr std::int64_t kClass = 11;
constexpr std::int64_t kOtherClass = 12;
// These ids turn up in the log of calls: "rename 2 …" is 李小红, and "move 3 12" puts 陈小刚 into the
// other class.
constexpr std::int64_t kWang = 1, kLi = 2, kChen = 3;

int code(int a, char op, int b)
{
    return records::Fact{a, op, b}.code();
}

// `right` must lie between 0 and kWorksheetRows, since the wrong answers are the rest of the
// sheet. The topic stays at its default; a test that needs one sets it afterwards.
records::ClassSession sheet(std::int64_t pupil, int day, int right, std::int64_t ms)
{
    records::ClassSession session;
    session.pupil = pupil;
    session.day = day;
    session.right = right;
    session.wrong = kWorksheetRows - right;
    session.durationMs = ms;
    return session;
}

/// What the fake server holds and what it was asked, shared by every client
/// it makes (they run on the service's thread).
struct School {
    // Not recursive, and call() takes it: a client's method therefore logs first and only then
    // locks for its own work. The other way round the thread would block itself.
    std::mutex mutex;
    std::string password = "correct horse";
    std::optional<ServerError::Kind> refuse; // every connect throws this
    std::vector<std::string> calls;
    std::vector<std::string> passwordsSeen;
    // Goes up in FakeTeacher's constructor and down in its destructor, so 0 means that no client
    // is still held.
    int liveClients = 0;
    // The pupils of kClass are held twice, here and in records.pupils. Whoever changes this list
    // calls pupilsChanged() afterwards, or the table would show the old names.
    std::vector<school::RosterClass> classes;
    records::ClassRecords records;
    // The first pupil added gets 100, clear of the ids 1 to 3 that SetUp uses.
    std::int64_t nextId = 100;
    bool hold = false; // classRecords waits until interrupted
    // Stays set once it is set: from then on classRecords() throws without waiting. Each test has
    // a School of its own, so this does not carry over.
    bool interrupted = false;
    std::condition_variable released;

    void call(const std::string& what)
    {
        std::lock_guard lock(mutex);
        calls.push_back(what);
    }
    // A copy made under the lock, so a test can search it while the service's thread goes on
    // logging. It does not grow; ask again after a wait.
    std::vector<std::string> callsNow()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    /// The roster and records of one class kept in step.
    void pupilsChanged()
    {
        // Takes no lock itself: the client's methods call this with the mutex held, and SetUp
        // calls it before there is a client. The list is rebuilt from kClass alone, so a pupil
        // moved to the other class drops out of the records.
        records.pupils.clear();
        for (const auto& group : classes)
            if (group.id == kClass)
                for (const auto& pupil : group.pupils)
                    records.pupils.push_back({pupil.id, pupil.name});
    }
};

// Each request is logged before it is answered, so a test sees even one that ends in a refusal.
// Refusals are thrown as ServerError with the configured host, from which the window makes its
// message.
class FakeTeacher : public school::TeacherServer {
public:
    FakeTeacher(School& school, const school::TeacherConfig& config) : school_(school), config_(config)
    {
        std::lock_guard lock(school_.mutex);
        ++school_.liveClients;
        school_.passwordsSeen.push_back(config.password);
    }
    ~FakeTeacher() override
    {
        std::lock_guard lock(school_.mutex);
        --school_.liveClients;
    }
    void connect() override
    {
        school_.call("connect " + config_.user);
        std::lock_guard lock(school_.mutex);
        // The refusal a test has set comes before the password check, so a login with the right
        // password can still meet NotTeacher or Unreachable.
        if (school_.refuse)
            throw ServerError(*school_.refuse, config_.host, "refused by the test");
        if (config_.password != school_.password)
            throw ServerError(ServerError::Kind::Login, config_.host, "wrong password");
    }
    std::vector<school::RosterClass> classes() override
    {
        school_.call("classes");
        std::lock_guard lock(school_.mutex);
        return school_.classes;
    }
    records::ClassRecords classRecords(std::int64_t classId, records::DayRange period) override
    {
        // Logged before the wait below, so a test can tell that the request has arrived and is
        // being held.
        school_.call("records " + std::to_string(classId) + " " + std::to_string(period.first));
        std::unique_lock lock(school_.mutex);
        // With `hold` false the condition is met at once. While the thread does wait, the mutex is
        // released, which lets interrupt() and callsNow() in.
        school_.released.wait(lock, [&] { return !school_.hold || school_.interrupted; });
        if (school_.interrupted)
            throw ServerError(ServerError::Kind::Unreachable, config_.host, "interrupted");
        // A copy, so the filter below cuts the answer and not the School's own records.
        records::ClassRecords found = school_.records;
        if (classId != kClass) { // the other class is empty
            found = {};
            found.classId = classId;
            found.className = "一年级2班";
        }
        // Both ends of the period count as inside it. Only the sessions are cut; the answers go
        // out whole, whatever the period.
        std::erase_if(found.sessions, [&](const auto& s) { return s.day < period.first || s.day > period.last; });
        return found;
    }
    std::int64_t addPupil(std::int64_t classId, const std::string& name) override
    {
        school_.call("add " + std::to_string(classId) + " " + name);
        std::lock_guard lock(school_.mutex);
        // Names are compared exactly, and only with the pupils of kClass, whom records holds. The
        // throw comes before any change, so the roster and nextId stay as they were.
        for (const auto& [id, known] : school_.records.pupils)
            if (known == name)
                throw ServerError(ServerError::Kind::Rejected, config_.host, "duplicate name");
        for (auto& group : school_.classes)
            if (group.id == classId)
                group.pupils.push_back({school_.nextId, name});
        school_.pupilsChanged();
        return school_.nextId++;
    }
    void renamePupil(std::int64_t pupilId, const std::string& name) override
    {
        school_.call("rename " + std::to_string(pupilId) + " " + name);
        std::lock_guard lock(school_.mutex);
        for (auto& group : school_.classes)
            for (auto& pupil : group.pupils)
                if (pupil.id == pupilId)
                    pupil.name = name;
        school_.pupilsChanged();
    }
    void movePupil(std::int64_t pupilId, std::int64_t toClassId) override
    {
        school_.call("move " + std::to_string(pupilId) + " " + std::to_string(toClassId));
        std::lock_guard lock(school_.mutex);
        // Declared outside the loops: the first takes the pupil out of the old class and keeps
        // this copy, the second puts it into the new one. The id must belong to some class, or an
        // empty pupil would be added.
        school::RosterPupil moved;
        for (auto& group : school_.classes)
            std::erase_if(group.pupils, [&](const school::RosterPupil& p) {
                if (p.id != pupilId)
                    return false;
                moved = p;
                return true;
            });
        for (auto& group : school_.classes)
            if (group.id == toClassId)
                group.pupils.push_back(moved);
        school_.pupilsChanged();
    }
    void setSpeedGoal(std::int64_t classId, int goal) override
    {
        school_.call("goal " + std::to_string(classId) + " " + std::to_string(goal));
        std::lock_guard lock(school_.mutex);
        // There is one set of records, so the class a goal was meant for shows only in the log,
        // which is where the tests look.
        school_.records.speedGoal = goal;
    }
    // Must come from another thread than the one held in classRecords(). The flag is set under the
    // mutex, so the waiting thread cannot check its condition, miss the change and then sleep
    // through the notification. The entry is pushed directly because call() would lock the mutex a
    // second time.
    void interrupt() override
    {
        {
            std::lock_guard lock(school_.mutex);
            school_.interrupted = true;
            school_.calls.push_back("interrupt");
        }
        // Sent after the block has given the mutex back, so the woken thread can take it at once.
        school_.released.notify_all();
    }

private:
    School& school_;
    school::TeacherConfig config_;
};

class ClassWindowTest : public ::testing::Test {
protected:
    // Must outlive the windows a test opens, as their clients keep a reference to it.
    School school;
    QTemporaryDir dir;
    // The save dialog's answer. It is read when the window asks, so set it before each export.
    QString saveAs;
    QStringList notices;
    Random random{[] { return 42u; }};

    void SetUp() override
    {
        // 王小明 is quick (58 right in 5 minutes), 李小红 does many sheets
        // slowly and misses 7+8 and 9-4, 陈小刚 never practises.
        school.classes = {
            {kClass, "一年级1班", {{kLi, "李小红"}, {kWang, "王小明"}, {kChen, "陈小刚"}}, 10},
            {kOtherClass, "一年级2班", {}, 10},
        };
        school.records.classId = kClass;
        school.records.className = "一年级1班";
        // Copies the pupils in the roster's order, 李, 王, 陈. A table in pinyin order must therefore
        // have sorted them itself.
        school.pupilsChanged();
        // 28 + 30 = 58 right in 300,000 ms, or 5 minutes, makes 11.6 a minute: above the goal of
        // 10, below 12.
        school.records.sessions = {sheet(kWang, kToday, 28, 120'000), sheet(kWang, kToday, 30, 180'000)};
        // Even n fall on today and odd n on yesterday, five sheets each. 10 × 20 = 200 right in 10
        // × 10 minutes makes 2.0 a minute.
        for (int n = 0; n < 10; ++n)
            school.records.sessions.push_back(sheet(kLi, kToday - (n % 2), 20, 600'000));
        school.records.answers[kLi] = {{code(7, '+', 8), kToday, false, false, 0},
                                       {code(9, '-', 4), kToday, false, false, 0}};
        // The fourth value tells whether the answer was right: 王小明 missed 7+8, as 李小红 did, but
        // knew 3+4. So the class counts two pupils for 7+8 and none for 3+4.
        school.records.answers[kWang] = {{code(7, '+', 8), kToday, false, false, 0},
                                         {code(3, '+', 4), kToday, false, true, 0}};
    }

    std::unique_ptr<ClassService> service()
    {
        // Only the host is set here; the user's name and password come from what is typed into the
        // login dialog.
        school::TeacherConfig where;
        where.host = kHost;
        return std::make_unique<ClassService>(
            [this](const school::TeacherConfig& config) { return std::make_unique<FakeTeacher>(school, config); },
            where);
    }

    ClassWindowContext context()
    {
        // Replaces the dialogs and the clock, so no test stops at a modal box: saving answers with
        // saveAs, printing does nothing, and messages gather in `notices`.
        ClassWindowContext made;
        made.askSaveFile = [this](QWidget*, const QString&, const QString&, const QString&) { return saveAs; };
        made.printPages = [](QWidget*, const std::function<bool(QPagedPaintDevice&)>&, const QString&) {};
        made.notice = [this](const QString& message) { notices << message; };
        made.topic = [] { return kDefaultTopic; };
        made.random = &random;
        made.today = [] { return kToday; };
        return made;
    }

    /// A window logged in and showing the class's first period.
    ClassWindow* openWindow()
    {
        // Handed back as a plain pointer without a parent, so the caller has to own it; the tests
        // put it into a unique_ptr at once.
        auto* window = new ClassWindow(service(), context(), nullptr);
        window->start();
        window->login()->name().setText(QStringLiteral("teacher"));
        window->login()->password().setText(QString::fromStdString(school.password));
        window->login()->loginButton().click();
        // EXPECT and not ASSERT, which works only in functions that return void. If the login
        // times out, the test is marked as failed but still goes on with the window.
        EXPECT_TRUE(waitFor([&] { return window->isVisible() && window->loaded(); }));
        return window;
    }

    static int rowOf(QTableWidget& table, const QString& name)
    {
        // Rows move with a sort or a reload, so look a pupil up again after either. -1 means that
        // the name is not in the table.
        for (int row = 0; row < table.rowCount(); ++row)
            if (table.item(row, ClassWindow::Name)->text() == name)
                return row;
        return -1;
    }
    static QStringList column(QTableWidget& table, int column)
    {
        QStringList texts;
        for (int row = 0; row < table.rowCount(); ++row)
            texts << table.item(row, column)->text();
        return texts;
    }
};

// Each refusal is the server's own sentence in the dialog; the password
// field is empty afterwards and no client is kept.
TEST_F(ClassWindowTest, ARefusedLoginSaysWhyInTheDialogAndKeepsNothing)
{
    struct Case {
        const char* name;
        std::optional<ServerError::Kind> refuse;
        std::string password;
        ServerError::Kind said;
    };
    // The last two bring the right password, so only the refusal set in the School can stop them;
    // the first sets no refusal and fails on its password.
    const Case cases[] = {
        {"wrong password", std::nullopt, "guess", ServerError::Kind::Login},
        {"the room's login", ServerError::Kind::NotTeacher, "correct horse", ServerError::Kind::NotTeacher},
        {"server away", ServerError::Kind::Unreachable, "correct horse", ServerError::Kind::Unreachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        school.refuse = c.refuse;
        ClassWindow window(service(), context(), nullptr);
        window.start();
        TeacherLogin& login = *window.login();
        login.name().setText(QStringLiteral("teacher"));
        login.password().setText(QString::fromStdString(c.password));
        EXPECT_EQ(QLineEdit::Password, login.password().echoMode());
        login.loginButton().click();
        // Built with an empty detail, while the fake throws with one. The two texts agree only if
        // the sentence leaves the detail out.
        const QString expected = QString::fromUtf8(ServerError(c.said, kHost, "").what());
        ASSERT_TRUE(waitFor([&] { return login.message().text() == expected; })) << login.message().text().toStdString();
        EXPECT_TRUE(login.password().text().isEmpty());
        EXPECT_TRUE(login.loginButton().isEnabled()); // the teacher may try again
        EXPECT_TRUE(login.isVisible());
        EXPECT_FALSE(window.isVisible());
        // Checked while the window still lives, so it is the refusal that let the client go and
        // not the window's destructor.
        EXPECT_EQ(0, school.liveClients);
        EXPECT_TRUE(notices.isEmpty()); // said in the dialog, not in a box
    }
}

TEST_F(ClassWindowTest, TheRightLoginShowsTheClassAndThePasswordFieldIsEmptied)
{
    std::unique_ptr<ClassWindow> window(openWindow());
    EXPECT_FALSE(window->login()->isVisible());
    EXPECT_TRUE(window->login()->password().text().isEmpty());
    EXPECT_EQ(1, school.liveClients);
    EXPECT_EQ(QStringLiteral("一年级1班"), window->classChooser().currentText());
    EXPECT_EQ(QStringLiteral("本周"), window->periodChooser().currentText());
    // By pinyin (chen, li, wang), not by code point (李, 王, 陈).
    EXPECT_EQ((QStringList{"陈小刚", "李小红", "王小明"}), column(window->table(), ClassWindow::Name));
    window.reset();
    EXPECT_EQ(0, school.liveClients); // the login ends with the window
}

TEST_F(ClassWindowTest, CancellingTheLoginEndsTheWindow)
{
    // Nobody deletes the window here: it has to do so itself once the login is rejected. A
    // QPointer does not own its object and turns null when that is destroyed.
    QPointer<ClassWindow> window = new ClassWindow(service(), context(), nullptr);
    window->start();
    QPointer<TeacherLogin> login = window->login();
    login->reject();
    EXPECT_TRUE(waitFor([&] { return window.isNull() && login.isNull(); }));
    // Not even a connect: the server is first asked when the login button is pressed.
    EXPECT_TRUE(school.callsNow().empty());
}

// Closing the window while the server is still answering interrupts the
// call and waits for its thread: nothing comes back to a window gone.
TEST_F(ClassWindowTest, ClosingTheWindowInterruptsTheCallInProgress)
{
    std::unique_ptr<ClassWindow> window(openWindow());
    {
        // Set only after openWindow(), or the login's first load would never finish. The lock is
        // needed because the service's thread reads the flag.
        std::lock_guard lock(school.mutex);
        school.hold = true;
    }
    const std::size_t before = school.callsNow().size();
    window->periodChooser().setCurrentIndex(2); // 本学期
    // The fake logs a request before it waits, so a longer log means that the call is now under
    // way.
    ASSERT_TRUE(waitFor([&] { return school.callsNow().size() > before; }));
    EXPECT_FALSE(window->loaded());
    // `hold` is never cleared, so the held call can end only by interrupt(). Without it the
    // service's thread would wait for ever and could not be joined.
    window.reset();
    const auto calls = school.callsNow();
    EXPECT_EQ("interrupt", calls.back());
    EXPECT_EQ(0, school.liveClients);
    EXPECT_TRUE(notices.isEmpty()); // the interrupted call told nobody
}

// The program's own line-edit accessible reads a field's text whole; a
// password field is Qt's, which gives a screen reader its role and dots.
TEST_F(ClassWindowTest, APasswordIsNeverGivenToTheAccessibilityBus)
{
    // Created before the window, so it is in place when an interface is first asked for, and
    // destroyed after it.
    const AccessibleFactories factories;
    ClassWindow window(service(), context(), nullptr);
    window.start();
    TeacherLogin& login = *window.login();
    login.password().setText(QStringLiteral("secret-words"));
    login.name().setText(QStringLiteral("teacher"));
    QAccessibleInterface* password = QAccessible::queryAccessibleInterface(&login.password());
    ASSERT_NE(nullptr, password);
    EXPECT_TRUE(password->state().passwordEdit);
    // A screen reader can reach the text by two ways, the value and the text interface, so both
    // are tried. The second asks for the full length, from 0 to characterCount().
    EXPECT_FALSE(password->text(QAccessible::Value).contains(QStringLiteral("secret")));
    ASSERT_NE(nullptr, password->textInterface());
    EXPECT_FALSE(password->textInterface()->text(0, password->textInterface()->characterCount()).contains(
        QStringLiteral("secret")));
    // The name field is the program's, read whole.
    QAccessibleInterface* name = QAccessible::queryAccessibleInterface(&login.name());
    EXPECT_EQ(QStringLiteral("teacher"), name->text(QAccessible::Value));
}

// Sorting compares numbers, not texts ("10" after "2"), and a pupil who did
// not practise is marked in words as well as in bold.
TEST_F(ClassWindowTest, TheTableSortsByNumberAndMarksWhoDidNotPractise)
{
    std::unique_ptr<ClassWindow> window(openWindow());
    QTableWidget& table = window->table();
    table.sortItems(ClassWindow::Worksheets, Qt::AscendingOrder);
    // Sorted as texts these would run 0, 10, 2.
    EXPECT_EQ((QStringList{"0", "2", "10"}), column(table, ClassWindow::Worksheets));
    table.sortItems(ClassWindow::RightPerMinute, Qt::DescendingOrder);
    // Sorted as texts, 2.0 would come before 11.6. The dash is a pupil without a rate, who ranks
    // below the numbers.
    EXPECT_EQ((QStringList{"11.6", "2.0", "—"}), column(table, ClassWindow::RightPerMinute));
    table.sortItems(ClassWindow::Name, Qt::DescendingOrder);
    EXPECT_EQ((QStringList{"王小明", "李小红", "陈小刚"}), column(table, ClassWindow::Name));

    const int chen = rowOf(table, QStringLiteral("陈小刚"));
    EXPECT_EQ(QStringLiteral("未练习"), table.item(chen, ClassWindow::LastPractice)->text());
    EXPECT_TRUE(table.item(chen, ClassWindow::Name)->font().bold());
    const int wang = rowOf(table, QStringLiteral("王小明"));
    EXPECT_EQ(QStringLiteral("1月6日"), table.item(wang, ClassWindow::LastPractice)->text());
    EXPECT_FALSE(table.item(wang, ClassWindow::Name)->font().bold());
    // The one fact is 7+8, which he missed; 3+4 was answered right and does not count.
    EXPECT_EQ(QStringLiteral("1"), table.item(wang, ClassWindow::BookFacts)->text());
}

// The mark follows the goal at once; the goal reaches the server once, when
// the teacher has stopped changing it.
TEST_F(ClassWindowTest, TheGoalMarksWhoReachedItAndIsSavedToTheServer)
{
    std::unique_ptr<ClassWindow> window(openWindow());
    QTableWidget& table = window->table();
    // Finds the rows by name each time, so the marks come in the order 王, 李, 陈 wherever the table
    // has put them.
    const auto marks = [&] {
        return QStringList{table.item(rowOf(table, QStringLiteral("王小明")), ClassWindow::Goal)->text(),
                           table.item(rowOf(table, QStringLiteral("李小红")), ClassWindow::Goal)->text(),
                           table.item(rowOf(table, QStringLiteral("陈小刚")), ClassWindow::Goal)->text()};
    };
    EXPECT_EQ(10, window->goal().value());
    EXPECT_EQ((QStringList{"达到", "未达到", "未达到"}), marks());
    window->goal().setValue(11);
    window->goal().setValue(12);
    // No event loop has run since setValue(), so the marks must change within that call. 11.6
    // reaches 11 but not 12.
    EXPECT_EQ((QStringList{"未达到", "未达到", "未达到"}), marks());
    // A rate equal to the goal reaches it: 2.0 against 2. All three changes are made before the
    // event loop runs again, so a delayed save has only the last value to send.
    window->goal().setValue(2);
    EXPECT_EQ((QStringList{"达到", "达到", "未达到"}), marks());
    const std::string saved = "goal " + std::to_string(kClass) + " 2";
    ASSERT_TRUE(waitFor([&] {
        const auto calls = school.callsNow();
        return std::find(calls.begin(), calls.end(), saved) != calls.end();
    }));
    const auto calls = school.callsNow();
    // Counts by the prefix, so a save of 11 or 12 on the way would show up as well.
    EXPECT_EQ(1, std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("goal"); }));
    EXPECT_EQ(QStringLiteral("目标2题"), table.horizontalHeaderItem(ClassWindow::Goal)->text());
}

// A goal typed just before the teacher picks another class is the first
// class's.
TEST_F(ClassWindowTest, AGoalChangedBeforeAnotherClassIsChosenIsTheFirstClasss)
{
    std::unique_ptr<ClassWindow> window(openWindow());
    // The event loop does not run between this line and the next, so no timer can have saved the
    // goal yet. Choosing the class has to send it under the old id, 11, and not under 12.
    window->goal().setValue(7);
    window->classChooser().setCurrentIndex(1);
    // loaded() alone does not tell whose records are shown, so the class id is checked too.
    ASSERT_TRUE(waitFor([&] { return window->loaded() && window->records().classId == kOtherClass; }));
    const auto calls = school.callsNow();
    std::vector<std::string> goals;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(goals),
                 [](const std::string& c) { return c.starts_with("goal"); });
    EXPECT_EQ(std::vector<std::string>{"goal 11 7"}, goals);
    EXPECT_EQ(0, window->table().rowCount());
}

TEST_F(ClassWindowTest, TheFactTablesCountPupilsInNamedCellsAndListTheMostMissed)
{
    std::unique_ptr<ClassWindow> window(openWindow());
    // The row is the first number and the column the second, so this cell is 7+8.
    QTableWidgetItem* sevenPlusEight = window->factTable('+').item(7, 8);
    EXPECT_EQ(QStringLiteral("2"), sevenPlusEight->text());
    EXPECT_EQ(QStringLiteral("7加8：2人"), sevenPlusEight->data(Qt::AccessibleTextRole).toString());
    EXPECT_EQ(QStringLiteral("9减4：1人"), window->factTable('-').item(9, 4)->data(Qt::AccessibleTextRole).toString());
    EXPECT_EQ(QStringLiteral("3加4：0人"), window->factTable('+').item(3, 4)->data(Qt::AccessibleTextRole).toString());
    EXPECT_NE(window->factTable('+').item(7, 8)->background().color(),
              window->factTable('-').item(9, 4)->background().color());
    // 7+8 and 9-4. Nobody missed 3+4, so it is not listed, and the fact that more pupils missed
    // comes first.
    ASSERT_EQ(2, window->mostMissed().count());
    EXPECT_EQ(QStringLiteral("7加8：2人"), window->mostMissed().item(0)->text());

    // A screen reader reads a cell by its name.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&window->factTable('+'));
    ASSERT_NE(nullptr, table);
    QAccessibleTableInterface* cells = table->tableInterface();
    ASSERT_NE(nullptr, cells);
    QAccessibleInterface* cell = cells->cellAt(7, 8);
    ASSERT_NE(nullptr, cell);
    EXPECT_EQ(QStringLiteral("7加8：2人"), cell->text(QAccessible::Name));
}

// Enter on a row opens that pupil's record, from the server's records: the
// period shown is one week, so the thirty days are asked for.
TEST_F(ClassWindowTest, EnterOnARowOpensThatPupilsRecord)
{
    std::unique_ptr<ClassWindow> window(openWindow());
    QTableWidget& table = window->table();
    table.setFocus();
    // Enter acts on the current cell, so the row has to be chosen before the key is sent; any
    // column of it will do.
    table.setCurrentCell(rowOf(table, QStringLiteral("李小红")), ClassWindow::Worksheets);
    QTest::keyClick(&table, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return window->pupilWindow() && window->pupilWindow()->isVisible(); }));
    RecordsWindow& record = *window->pupilWindow();
    EXPECT_EQ(QStringLiteral("李小红的练习记录"), record.findChild<QLabel*>(QStringLiteral("recordsHeading"))->text());
    // Newest day first: five sheets today and five yesterday.
    EXPECT_EQ(QStringLiteral("5"), record.dayTable().item(0, 1)->text());
    EXPECT_EQ(QStringLiteral("5"), record.dayTable().item(1, 1)->text());
    EXPECT_EQ(QStringLiteral("错题"), record.factTable('+').item(7, 8)->text());
    EXPECT_EQ(QStringLiteral("错题"), record.factTable('-').item(9, 4)->text());
    EXPECT_EQ(QStringLiteral("最近30天每分钟答对 2.0 题，目标 10 题：未达到"), record.speedLine().text());
    const auto calls = school.callsNow();
    // Thirty days with today included start at kToday - 29. The week on show starts on Monday,
    // kToday - 2, so its records cannot serve for the pupil's.
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(),
                                     "records " + std::to_string(kClass) + " " + std::to_string(kToday - 29)));
}

// The pupil's record shows the facts of the topic the pupil practised last:
// her last sheet was of 20以内进位加法, the one before it of the usual rule,
// and a sheet of the mistakes book after them names no topic.
TEST_F(ClassWindowTest, APupilsRecordShowsTheFactsOfTheTopicPractisedLast)
{
    // Changed before the login, since classRecords() hands out a copy. back() is 李小红's tenth sheet
    // (n = 9), dated yesterday, as SetUp adds hers last.
    auto& sessions = school.records.sessions;
    sessions.back().topic = kousuan::topicName(kousuan::Topic::CarryAdd);
    auto review = sheet(kLi, kToday, 30, 60'000);
    review.topic = "错题练习";
    sessions.push_back(review);
    std::unique_ptr<ClassWindow> window(openWindow());
    QTableWidget& table = window->table();
    table.setFocus();
    table.setCurrentCell(rowOf(table, QStringLiteral("李小红")), ClassWindow::Worksheets);
    QTest::keyClick(&table, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return window->pupilWindow() && window->pupilWindow()->isVisible(); }));
    RecordsWindow& record = *window->pupilWindow();
    // 7 + 8 = 15 carries past ten and so has a cell. 0 + 0 does not carry: the topic leaves it
    // out, and factCell() gives null.
    ASSERT_NE(nullptr, record.factCell({7, '+', 8}));
    EXPECT_EQ(QStringLiteral("错题"), record.factCell({7, '+', 8})->text());
    EXPECT_EQ(nullptr, record.factCell({0, '+', 0}));
    // isHidden() tells whether the note itself was hidden; isVisible() would also be false when
    // only a parent is not on show.
    EXPECT_FALSE(record.noFactsNote('-').isHidden()) << "进位加法 has no subtraction";
}

TEST_F(ClassWindowTest, TheCsvHoldsTheTableInItsOrderAndThePdfIsWritten)
{
    std::unique_ptr<ClassWindow> window(openWindow());
    window->table().sortItems(ClassWindow::Worksheets, Qt::DescendingOrder);
    saveAs = dir.filePath(QStringLiteral("class.csv"));
    window->exportCsv();
    QFile csv(saveAs);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The piece after the last line end is empty and is dropped, so one heading and three pupils
    // make 4 lines.
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(4, lines.size());
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("李小红,2,10,")));
    // One missed fact, two sheets, 58 / 2 = 29.0 right on average, 30 at best and 11.6 a minute,
    // which reaches the goal of 10.
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("王小明,1,2,29.0,30,11.6,是")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("陈小刚,0,0,")));

    // Given without an ending. The file is looked for below with .pdf added, so the window has to
    // add it.
    saveAs = dir.filePath(QStringLiteral("report"));
    window->saveReportPdf();
    QFile pdf(saveAs + QStringLiteral(".pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    ASSERT_EQ(1, notices.size()); // the CSV says nothing, the PDF where it went
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("已保存到："))) << notices[0].toStdString();
}

// Each change goes to the server and the window shows the class afresh;
// nothing is deleted.
TEST_F(ClassWindowTest, TheRosterAddsRenamesAndMovesThroughTheServer)
{
    std::unique_ptr<ClassWindow> window(openWindow());
    window->showRoster();
    RosterEditor& roster = *window->rosterEditor();
    ASSERT_EQ(3, roster.pupils().count());

    // The spaces around the name must be gone when it is sent: the log is expected to say "add 11
    // 陈小芳".
    roster.newName().setText(QStringLiteral(" 陈小芳 "));
    roster.addButton().click();
    ASSERT_TRUE(waitFor([&] { return window->loaded() && rowOf(window->table(), QStringLiteral("陈小芳")) >= 0; }));
    EXPECT_EQ(4, roster.pupils().count());

    // The list keeps the server's order, so row 0 is 李小红, whose id 2 appears in the expected
    // rename. In the table, sorted by pinyin, a 陈 would come first.
    roster.pupils().setCurrentRow(0);
    const QString first = roster.pupils().currentItem()->text();
    roster.newName().setText(QStringLiteral("李晓红"));
    roster.renameButton().click();
    ASSERT_TRUE(waitFor([&] { return window->loaded() && rowOf(window->table(), QStringLiteral("李晓红")) >= 0; }));
    EXPECT_EQ(-1, rowOf(window->table(), first));

    // Found by name, since the list has been filled afresh after the changes above.
    const auto chen = roster.pupils().findItems(QStringLiteral("陈小刚"), Qt::MatchExactly);
    ASSERT_EQ(1, chen.size());
    roster.pupils().setCurrentItem(chen.first());
    // The other class is already chosen, so the move needs no pick from the list.
    ASSERT_EQ(QStringLiteral("一年级2班"), roster.moveTo().currentText());
    roster.moveButton().click();
    ASSERT_TRUE(waitFor([&] { return window->loaded() && rowOf(window->table(), QStringLiteral("陈小刚")) < 0; }));

    const auto calls = school.callsNow();
    const std::vector<std::string> edits = {"add 11 陈小芳", "rename 2 李晓红", "move 3 12"};
    // Only the changes are compared, without the loads between them, but in full and in order: a
    // change sent twice would fail.
    std::vector<std::string> made;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(made), [](const std::string& c) {
        return c.starts_with("add") || c.starts_with("rename") || c.starts_with("move");
    });
    EXPECT_EQ(edits, made);
}

// A duplicate name, say, is the server's sentence in the roster's own line;
// the roster stays as it was.
TEST_F(ClassWindowTest, ARefusedRosterChangeIsSaidInTheRoster)
{
    std::unique_ptr<ClassWindow> window(openWindow());
    window->showRoster();
    RosterEditor& roster = *window->rosterEditor();
    // This name is already in the class, so addPupil() throws Rejected before it touches the
    // roster.
    roster.newName().setText(QStringLiteral("王小明"));
    roster.addButton().click();
    const QString expected = QString::fromUtf8(ServerError(ServerError::Kind::Rejected, kHost, "").what());
    ASSERT_TRUE(waitFor([&] { return roster.message().text() == expected; })) << roster.message().text().toStdString();
    // The button works again after a refusal, so another name can be tried.
    EXPECT_TRUE(roster.addButton().isEnabled());
    EXPECT_EQ(3, roster.pupils().count());
    EXPECT_EQ(3, window->table().rowCount());
}

// 班级记录… (F9) without a room file: there is no server to ask, and one
// message says so.
TEST(ClassCommand, WithoutARoomFileItSaysItNeedsTheSchoolServer)
{
    // Declared first, so the folder outlives the program that keeps its records file in it.
    QTemporaryDir data;
    test_support::BoxRecorder boxes;
    ProgramServices services = boxes.services(7);
    services.records.file = data.filePath(QStringLiteral("records.sqlite"));
    Program program(std::move(services));
    program.recordsCommands->start();
    QAction* command = nullptr;
    // Looked up by its text; if the menu lacks the command, the assertion below stops the test
    // before the pointer is used.
    for (QAction* action : program.form1.menu().menu().actions())
        if (action->text() == QStringLiteral("班级记录…"))
            command = action;
    ASSERT_NE(nullptr, command);
    EXPECT_EQ(QKeySequence(Qt::Key_F9), command->shortcut());
    command->trigger();
    // The whole list is compared, so a second message would fail as well.
    EXPECT_EQ((QStringList{QStringLiteral("班级记录需要学校服务器：这台电脑没有机房文件。")}), boxes.messages);
    EXPECT_EQ(nullptr, program.recordsCommands->classWindow());
}

} // namespace
