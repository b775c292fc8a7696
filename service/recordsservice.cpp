/*
 * Keeps the chosen pupil and puts worksheets and games into a local store that is opened on first
 * need. open() tries once; without a store, reads other than the export fall back to empty or
 * default results, and writes are dropped. Worksheets, games and choices go in through write(),
 * which holds them until the file is known and pokes the room link after a success. Failures there
 * go to tell(), which speaks up once, so that practice goes on. With a room file, openRoom() adds
 * the link to the school's server, whose events come back through onGuiThread().
 */
#include "service/recordsservice.h"

#include "service/names.h"
#include "service/roomfile.h"
#include "service/roomlink.h"

#include "core/error.h"
#include "core/topic.h"
#include "platform/modules.h"
#include "records/privatefiles.h"
#include "records/storemodule.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>

#include <chrono>

using namespace kousuan;
using records::StoreError;

Q_LOGGING_CATEGORY(roomLog, "kousuan.room")

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// What a failed write or read means for the pupil. A read that fails has
// lost nothing: it only cannot show what was recorded before.
QString whatHappened(const StoreError& error, bool reading)
{
    // `reading` changes the sentence for Corrupt, Busy and the general case at the end; the other
    // kinds give one sentence either way. KeptAside and Other leave the switch for the general
    // sentence, which carries the error's own text.
    switch (error.kind) {
    case StoreError::Kind::Full:
        return QStringLiteral("磁盘已满（或超出了文件大小限制），记录没有写入。");
    case StoreError::Kind::ReadOnly:
        return QStringLiteral("这个文件或它所在的文件夹不能写入，记录没有写入。");
    case StoreError::Kind::Corrupt:
        return reading ? QStringLiteral("文件已损坏，读不出以前的记录。") : QStringLiteral("文件已损坏，记录没有写入。");
    case StoreError::Kind::Newer:
        return QStringLiteral("文件是更新版本的本程序写的，本程序不改动它，这次不记录。");
    case StoreError::Kind::Busy:
        return reading ? QStringLiteral("另一个正在运行的本程序一直占用着文件，读不出以前的记录。")
                       : QStringLiteral("另一个正在运行的本程序一直占用着文件，记录没有写入。");
    case StoreError::Kind::Foreign:
        return QStringLiteral("这个文件是别的程序的数据库，不是练习记录；本程序不改动它，这次不记录。");
    case StoreError::Kind::KeptAside: // told on its own
    case StoreError::Kind::Other:
        break;
    }
    return (reading ? QStringLiteral("读不出以前的记录：%1") : QStringLiteral("记录没有写入：%1"))
        .arg(QString::fromLocal8Bit(error.what()));
}

// The account's user name: many pupils share one account, but a pupil at
// home has one of their own.
QString accountName()
{
    // The first variable with a value wins, so USER goes before USERNAME.
    for (const char* variable : {"USER", "USERNAME", "LOGNAME"}) {
        const QString name = qEnvironmentVariable(variable);
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("学生");
}

} // namespace

QString defaultRecordsFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("records.sqlite"));
}

RecordsService::RecordsService(RecordsSetup setup, ProgramClock& clock, QString modules, Notice notice,
                               int problemHeight)
    : setup_(std::move(setup)), modules_(std::move(modules)), notice_(std::move(notice)), clock_(clock),
      review_(reseedsFrom(clock)), gameLog_(problemHeight)
{
    if (!enabled())
        return;
    // A provisional name: open() replaces it when the store remembers a pupil chosen earlier.
    pupil_ = accountName();
}

RecordsService::~RecordsService()
{
    // Ended in the destructor's body, while the other members are still alive: the link holds
    // callbacks that capture this service.
    link_.reset();
}

void RecordsService::start()
{
    if (started_ || !enabled())
        return;
    started_ = true;
    // open() does nothing while the path is empty, so the default must be in place before the
    // calls below.
    if (setup_.file.isEmpty())
        setup_.file = defaultRecordsFile();
    if (setup_.roomFiles.isEmpty() && setup_.inDataFolder)
        setup_.roomFiles = defaultRoomFiles();
    // The store (SQLite and its share of the C++ library, about 1.8 MB of
    // code) is opened when the records are first needed: a worksheet or a
    // game to write, a pupil or a record to read. A room computer's sender
    // needs it now, and so do records that came before the file was known.
    if (!waiting_.empty())
        open();
    // The store comes first, as openRoom() returns at once without one. If the waiting records
    // have opened it already, this second open() does nothing.
    if (findRoomFile(setup_.roomFiles)) {
        open();
        openRoom();
    }
}

void RecordsService::open()
{
    if (opened_ || setup_.file.isEmpty())
        return;
    // Set before the attempt, for two reasons: a failed opening is not tried again at the next
    // read or write, and the listeners that pupilChanged() calls below may come back into open()
    // without starting it over.
    opened_ = true;
    const QString file = setup_.file;
    try {
        // SQLite comes with the store's module, loaded now, not at start-up.
        const auto openStore = reinterpret_cast<records::OpenStoreFunction>(platform::moduleFunction(
            modules_, QStringLiteral(KOUSUAN_STORE_MODULE), records::kOpenStoreFunction));
        // The pupils' records are for this account only. A folder that
        // cannot be made shows when the file cannot be.
        try {
            records::makePrivateFolder(QFileInfo(file).absolutePath().toStdString());
        } catch (const std::exception&) {
        }
        records::OpenedStore opened;
        openStore(file.toStdString().c_str(), opened);
        if (!opened.keptAside.empty())
            notice_(QStringLiteral("练习记录文件已损坏：%1\n它已改名为 %2 保存，新的记录从现在开始。")
                                   .arg(QDir::toNativeSeparators(file),
                                 QDir::toNativeSeparators(QString::fromStdString(opened.keptAside))));
        // A store that cannot be written is still kept in store_, so earlier records can be read.
        // Telling now uses up the one notice, and the failing writes that follow stay silent.
        if (opened.readOnly)
            tell(QStringLiteral("%1 不能写入，记录没有写入。")
                     .arg(QDir::toNativeSeparators(QString::fromStdString(
                         opened.unwritable.empty() ? file.toStdString() : opened.unwritable))));
        if (const auto chosen = opened.store->currentPupil())
            pupil_ = q(*chosen);
        store_ = std::move(opened.store);
        // Called after store_ and pupil_ are set, so that a listener which reads back through this
        // service gets the opened store and the remembered pupil.
        pupilChanged();
    } catch (const StoreError& error) {
        tell(error);
        // The held records have nowhere to go. opened_ stays true, so later records are not held
        // either: write() drops them at its test of store_.
        waiting_.clear();
        return;
    } catch (const Error& error) { // the module would not load
        tell(QStringLiteral("记录没有写入：%1").arg(QString::fromUtf8(error.what())));
        waiting_.clear();
        return;
    }
    // opened_ is true by now, so write() carries these out at once, in the order they came,
    // instead of putting them back into waiting_.
    auto waiting = std::move(waiting_);
    for (auto& record : waiting)
        write(std::move(record));
}

void RecordsService::tell(const StoreError& error, bool reading)
{
    // Has a flag of its own and leaves told_ alone, so that a real failure later can still be
    // told.
    if (error.kind == StoreError::Kind::KeptAside) {
        // Not a loss: damage found while the file was in use was set aside.
        if (!keptAsideTold_)
            notice_(QStringLiteral("练习记录文件已损坏，它已改名为 %1 保存，新的记录从现在开始。")
                        .arg(QDir::toNativeSeparators(q(error.keptAside))));
        keptAsideTold_ = true;
        return;
    }
    tell(whatHappened(error, reading));
}

void RecordsService::tell(const QString& what)
{
    // One notice for the service's whole life, whether a read, a write or the room file went wrong
    // first. Without this test a full disk would bring the message up again at each worksheet.
    if (told_)
        return;
    told_ = true;
    notice_(QStringLiteral("练习记录文件：%1\n%2\n出题、阅卷和游戏照常进行。")
                .arg(QDir::toNativeSeparators(setup_.file), what));
}

// Carries out `record` now, or holds it until start() has set the file. The closure can therefore
// run long after the call that made it, so it must own what it uses: callers capture names and
// sheets by value.
void RecordsService::write(std::function<void(records::Store&)> record)
{
    open();
    if (!opened_) {
        waiting_.push_back(std::move(record));
        return;
    }
    // Opening was tried and failed, which has been told already; the record is dropped.
    if (!store_)
        return;
    try {
        record(*store_);
    } catch (const StoreError& error) {
        tell(error);
        if (error.kind != StoreError::Kind::KeptAside) // else written, to the new file
            return;
    }
    // Reached when the record is in the store, also when it went into the new file after a damaged
    // one was set aside.
    if (link_)
        link_->poke();
}

void RecordsService::choosePupil(const QString& name)
{
    // A name that is empty or too long is ignored without a message; a caller that wants to
    // explain it asks nameProblem() first.
    const QString trimmed = normalizedName(name);
    if (trimmed.isEmpty() || !nameProblem(trimmed).isEmpty())
        return;
    open(); // before the choice: opening reads the pupil chosen last time
    const bool other = trimmed != pupil_;
    pupil_ = trimmed;
    // Stored even when the name equals pupil_, as that may be the account's name, which the store
    // has not been given as a choice yet.
    write([name = trimmed.toStdString()](records::Store& store) { store.setCurrentPupil(name); });
    if (other)
        pupilChanged();
}

// Gives back an empty string on success, else the sentence to show. Failures here are answers to
// the caller and do not use up the notice of tell().
QString RecordsService::renamePupil(const QString& from, const QString& to)
{
    const QString name = normalizedName(to);
    if (name.isEmpty())
        return QStringLiteral("请写上新名字。");
    if (const QString problem = nameProblem(name); !problem.isEmpty())
        return problem;
    open();
    if (!store_)
        return QStringLiteral("练习记录文件打不开，现在不能改名。");
    try {
        store_->renamePupil(from.toStdString(), name.toStdString());
    } catch (const StoreError& error) {
        if (error.kind != StoreError::Kind::Other)
            return whatHappened(error, false);
        // The store names the two cases; both come from a name in use or gone.
        return QStringLiteral("已经有叫%1的学生了（也许在隐藏的学生里），换一个名字吧。").arg(name);
    }
    // A sheet dealt before the renaming must follow the pupil, or graded() would record it under
    // the old name.
    if (dealtFor_ == from)
        dealtFor_ = name;
    if (pupil_ == from) {
        pupil_ = name;
        pupilChanged();
    }
    return {};
}

QString RecordsService::hidePupil(const QString& name)
{
    // Opened before the comparison: opening can change pupil_ from the account's name to the
    // remembered pupil, who is the one that may not be hidden.
    open();
    if (name == pupil_)
        return QStringLiteral("%1正在练习，不能隐藏：先选另一个学生。").arg(name);
    if (!store_)
        return QStringLiteral("练习记录文件打不开，现在不能隐藏。");
    try {
        store_->hidePupil(name.toStdString());
    } catch (const StoreError& error) {
        return whatHappened(error, false);
    }
    return {};
}

// The pupil's stored topic. kDefaultTopic stands in when there is no store, no topic stored, a key
// that names no topic, or a read that fails.
Topic RecordsService::topic()
{
    open();
    if (!store_)
        return kDefaultTopic;
    try {
        if (const auto key = store_->pupilTopic(pupil_.toStdString()))
            return topicFromKey(*key).value_or(kDefaultTopic); // a key from the file is outside input
    } catch (const StoreError& error) {
        tell(error, true);
    }
    return kDefaultTopic;
}

void RecordsService::chooseTopic(Topic topic)
{
    // pupil() opens the store first, so the name captured is the remembered one; the closure keeps
    // that name even if another pupil is chosen before it runs.
    write([pupil = pupil().toStdString(), key = topicKey(topic)](records::Store& store) {
        store.setPupilTopic(pupil, key);
    });
}

// Can run from inside open(), so a listener may be called in the middle of what looks like a plain
// read, such as pupil() or topic().
void RecordsService::pupilChanged()
{
    for (const auto& changed : onPupilChanged_)
        changed();
}

QStringList RecordsService::pupils()
{
    open();
    QStringList names;
    if (store_) {
        try {
            for (const auto& name : store_->pupils())
                names << q(name);
        } catch (const StoreError& error) {
            tell(error, true);
        }
    }
    // The current pupil may be missing from the store, with nothing recorded yet or the read
    // failed. Adding the name here means that the list has at least one entry.
    if (!names.contains(pupil_))
        names << pupil_;
    sortNames(names);
    return names;
}

void RecordsService::dealt(const DealOutcome& deal)
{
    if (!enabled())
        return;
    // Sets up what graded() reads later: when and for whom the sheet was dealt, and that neither
    // the notice about its owner nor a first grading has happened yet.
    dealtAt_ = clock_.wall();
    dealtFor_ = pupil();
    dealtForTold_ = false;
    graded_ = false;
    topic_ = deal.topic;
}

void RecordsService::graded(const GradeOutcome& grade)
{
    if (!enabled())
        return;
    records::WorksheetRecord sheet;
    sheet.at = clock_.wall();
    sheet.topic = topic_;
    // 0 when nothing was dealt. A sheet dealt at 1,000,000 ms and graded at 1,090,000 ms gives
    // 90,000.
    sheet.dealToGradeMs = dealtAt_ ? sheet.at.epochMs - dealtAt_->epochMs : 0;
    bool anyProblem = false;
    bool anyAnswer = false;
    for (const auto& row : grade.rows) {
        sheet.rows.push_back({row.problem, row.answer, row.right});
        anyProblem = anyProblem || row.problem != kPlaceholderProblem;
        anyAnswer = anyAnswer || !records::isBlankAnswer(row.answer);
    }
    // Returning here leaves graded_ as it was, so grading a blank sheet does not use up the first
    // attempt: the next grading with an answer is still recorded with correction false.
    if (!anyProblem || !anyAnswer)
        return; // a sheet never dealt, or graded before a single answer was typed
    // The sheet is the pupil's it was dealt for, whoever was chosen since.
    const QString current = pupil();
    // dealtFor_ is empty until the first deal; the sheet then goes to the current pupil.
    const QString whose = dealtFor_.isEmpty() ? current : dealtFor_;
    if (whose != current && !dealtForTold_) {
        dealtForTold_ = true;
        notice_(QStringLiteral("这张练习卷是给%1出的，成绩记在%1名下。").arg(whose));
    }
    // The first grading of a deal is the attempt; a later one corrects it.
    sheet.correction = graded_;
    graded_ = true;
    write([pupil = whose.toStdString(), sheet = std::move(sheet)](records::Store& store) {
        store.record(pupil, sheet);
    });
}

void RecordsService::started(const Game& game, const GameSettings& settings, const StartOutcome& start)
{
    // The steps of a game carry the monotonic time, which a change of the computer's clock does
    // not move; ended() hands over the wall time instead.
    gameLog_.started(game, settings, start, clock_.monotonicMs());
}

void RecordsService::fell(const Game& game, const FallOutcome& fall)
{
    gameLog_.fell(game, fall, clock_.monotonicMs());
}

void RecordsService::keyed(const Game& game, const KeyResult& key, const std::string& typed)
{
    gameLog_.keyed(game, key, typed, clock_.monotonicMs());
}

void RecordsService::ended(const Game& game)
{
    if (!enabled() || !gameLog_.running())
        return;
    // The record is taken from gameLog_ now, before another game can start in it, and shared with
    // the timer's closure. The timer is bound to this service and does not fire once it is gone.
    auto record = std::make_shared<records::GameRecord>(gameLog_.ended(game, clock_.wall()));
    // Written from the event loop, after the end has been drawn.
    QTimer::singleShot(0, this, [this, record] {
        write([record, pupil = pupil().toStdString()](records::Store& store) { store.record(pupil, *record); });
    });
}

// nullopt tells the caller that there is no review sheet to deal. An unopened store or a failed
// read also leaves the book empty and ends the same way.
std::optional<std::array<std::string, kWorksheetRows>> RecordsService::reviewProblems(Topic topic)
{
    open();
    std::vector<records::Fact> book;
    if (store_) {
        try {
            book = records::bookFacts(*store_, pupil_.toStdString());
        } catch (const StoreError& error) {
            tell(error, true);
        }
    }
    if (book.empty()) {
        // A sheet headed 错题练习 with no mistake on it would say what is not so.
        notice_(QStringLiteral("%1的错题本是空的：做错的题会记进错题本，这里就没有可练的错题。").arg(pupil_));
        return std::nullopt;
    }
    return records::reviewProblems(book, review_, topic);
}

QString RecordsService::pupil()
{
    // Opened first, as opening may replace the account's name with the remembered pupil. Code that
    // uses pupil_ directly has to open the store itself beforehand.
    open();
    return pupil_;
}

QString RecordsService::reviewHeading()
{
    return QStringLiteral("%1（%2）").arg(QString::fromUtf8(kReviewTopic), pupil());
}

int RecordsService::today()
{
    return clock_.wall().day;
}

std::vector<records::DayRow> RecordsService::lastDays()
{
    open();
    const int day = today();
    std::vector<records::DayTotals> totals;
    if (store_) {
        try {
            // Both ends count, hence the + 1: were kRecordDays 7 and today day 100, this would ask
            // for days 94 to 100.
            totals = store_->dayTotals(pupil_.toStdString(), day - records::kRecordDays + 1, day);
        } catch (const StoreError& error) {
            tell(error, true);
        }
    }
    return records::lastDays(totals, day);
}

records::FactStates RecordsService::factStates()
{
    open();
    if (store_) {
        try {
            return records::deriveStates(store_->factAnswers(pupil_.toStdString()));
        } catch (const StoreError& error) {
            tell(error, true);
        }
    }
    // With no store or a failed read, the pupil appears as one who has answered nothing yet.
    return records::deriveStates({});
}

std::string RecordsService::exportCsv(bool everyPupil)
{
    open();
    // Unlike the other reads, the export throws, here and when exportRows() fails, so that the
    // caller does not save an empty file as if it were the records.
    if (!store_)
        throw std::runtime_error(QStringLiteral("没有可以导出的练习记录（%1）").arg(setup_.file).toStdString());
    return records::exportCsv(
        store_->exportRows(everyPupil ? std::nullopt : std::optional<std::string>(pupil_.toStdString())),
        QSysInfo::machineHostName().toStdString(), topicName(kDefaultTopic));
}

QString RecordsService::exportName(bool everyPupil)
{
    // Forty computers exporting on one day make forty names.
    const QString date = QString::fromStdString(clock_.wall().local.substr(0, 10));
    const QString whose = everyPupil ? QStringLiteral("全部学生") : pupil();
    // The pupil's and the computer's names can hold characters that a file name cannot, so the
    // finished text goes through safeFileName(): a pupil "a/b" appears as "a_b".
    return safeFileName(QStringLiteral("%1的练习记录_%2_%3.csv").arg(whose, QSysInfo::machineHostName(), date));
}

QString roomStatusLine(const RoomStatus& status)
{
    const QString waiting = QStringLiteral("%1 条记录待上传").arg(status.unsent);
    // None gives an empty line. Connecting and Online leave out the count when nothing is waiting,
    // while Offline and Refused show it even at 0.
    switch (status.link) {
    case RoomStatus::Link::None:
        return {};
    case RoomStatus::Link::Connecting:
        return status.unsent ? QStringLiteral("正在连接学校服务器：%1").arg(waiting)
                             : QStringLiteral("正在连接学校服务器");
    case RoomStatus::Link::Online:
        return status.unsent ? QStringLiteral("学校服务器：%1").arg(waiting)
                             : QStringLiteral("学校服务器：记录都已上传");
    case RoomStatus::Link::Offline:
        return QStringLiteral("离线：%1").arg(waiting);
    case RoomStatus::Link::Refused:
        return QStringLiteral("学校服务器拒绝连接：%1").arg(waiting);
    }
    return {};
}

namespace {

QString roomFolderFile(const QString& recordsFile, const char* name)
{
    return QFileInfo(recordsFile).absoluteDir().filePath(QString::fromLatin1(name));
}

// The name under which a roster pupil is kept locally: class "三班" and name "李雷" give "三班 李雷".
// rosterPupil() and classSpeedGoal() find the pupil by building the same text again, so a change
// here would part stored pupils from the roster.
QString localName(const QString& className, const QString& name)
{
    return className + u' ' + name;
}

} // namespace

void RecordsService::openRoom()
{
    const auto found = findRoomFile(setup_.roomFiles);
    if (!found || !store_)
        return;
    RoomFileRead read = readRoomFile(*found);
    if (!read.config) {
        qCWarning(roomLog).noquote() << read.problem;
        tell(read.problem);
        return;
    }
    // Set before the link is opened, as the status event reads room_->host.
    room_ = std::make_unique<RoomConfig>(std::move(*read.config));
    status_ = {RoomStatus::Link::Connecting, 0, {}};
    // The cached roster is read before the link exists, so that the current pupil can be matched
    // to an id without waiting for the server.
    loadRoster();
    RoomEvents events;
    events.status = [this](const RoomStatus& status) {
        onGuiThread([this, status] {
            // Compared with the previous status before that is replaced below: a server that stays
            // away is logged when the state changes, not at each report.
            if (status.link != status_.link && !status.problem.isEmpty())
                qCWarning(roomLog).noquote() << room_->host << status.problem;
            // A refusal is for IT to mend, so it is said once; a server that
            // is only away is not.
            if (status.link == RoomStatus::Link::Refused && !refusalTold_) {
                refusalTold_ = true;
                notice_(QStringLiteral("%1\n练习记录先留在这台电脑上，出题、阅卷和游戏照常进行。").arg(status.problem));
            }
            status_ = status;
            roomChanged();
        });
    };
    events.roster = [this](const std::vector<RosterClass>& roster) {
        // The roster is copied into the closure, which runs after this callback has returned.
        onGuiThread([this, roster] {
            roster_ = roster;
            saveRoster();
            roomChanged();
        });
    };
    events.pulled = [this](qint64 id) {
        onGuiThread([this, id] {
            // The pupil's latest sheet may name a topic this computer never saw.
            if (rosterPupil() == id)
                pupilChanged();
            roomChanged();
        });
    };
    try {
        link_ = openRoomLink(modules_, *room_, setup_.file, roomFolderFile(setup_.file, "room-ca.crt"),
                             std::move(events));
    } catch (const Error& error) {
        const QString problem = QStringLiteral("连接学校服务器的模块没有装好：%1").arg(QString::fromUtf8(error.what()));
        qCWarning(roomLog).noquote() << problem;
        // link_ stays null, which write() and chooseRosterPupil() test for; records go on being
        // kept in the local store.
        status_ = {RoomStatus::Link::Refused, 0, problem};
        return;
    }
    // The answer comes later through events.roster, so rosterPupil() below still works from the
    // cached roster. A pupil not found there is not pulled.
    link_->fetchRoster();
    if (const auto id = rosterPupil())
        link_->pull(*id);
    link_->poke();
}

void RecordsService::onGuiThread(std::function<void()> then)
{
    // Queued even when called on the GUI thread itself, so `then` does not run inside the caller.
    // Calls still waiting when this service is destroyed are dropped.
    QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
}

void RecordsService::roomChanged()
{
    if (onRoomChanged_)
        onRoomChanged_();
}

// The current pupil's id on the school's roster, found by the joined name; the first match counts.
// nullopt means a pupil known to this computer alone, or a roster not yet loaded.
std::optional<qint64> RecordsService::rosterPupil() const
{
    for (const auto& group : roster_)
        for (const auto& pupil : group.pupils)
            if (localName(group.name, pupil.name) == pupil_)
                return pupil.id;
    return std::nullopt;
}

std::optional<int> RecordsService::classSpeedGoal() const
{
    for (const auto& group : roster_)
        for (const auto& pupil : group.pupils)
            if (localName(group.name, pupil.name) == pupil_)
                return group.speedGoal;
    return std::nullopt;
}

school::TeacherConfig RecordsService::teacherServer() const
{
    school::TeacherConfig config;
    // Without a room file the configuration keeps its defaults. With one, user and password are
    // still left out: ClassService::login() puts them in.
    if (!room_)
        return config;
    config.host = room_->host.toStdString();
    config.port = room_->port;
    config.database = room_->database.toStdString();
    config.caFile = QDir::toNativeSeparators(roomFolderFile(setup_.file, "room-ca.crt")).toStdString();
    config.ca = room_->caPem.toStdString();
    return config;
}

void RecordsService::chooseRosterPupil(const RosterChoice& choice)
{
    const QString name = localName(choice.className, choice.name);
    // Opened before pupil_ is set, or the open() inside write() could put the remembered pupil
    // back.
    open();
    pupil_ = name;
    // The name is stored exactly as localName() joined it, since rosterPupil() compares it letter
    // by letter. Both steps share one closure, so if adding the pupil fails, the choice is not
    // stored either.
    write([name = name.toStdString(), id = choice.id](records::Store& store) {
        store.addRosterPupil(name, id);
        store.setCurrentPupil(name);
    });
    pupilChanged();
    if (link_)
        link_->pull(choice.id);
}

// The roster as last fetched, beside the records file, so that 学生… lists
// the school's pupils while the server is away.
void RecordsService::loadRoster()
{
    // With no cache yet, roster_ stays as it is. A file that is not valid JSON reads as an empty
    // array and leaves the roster empty until the server sends one.
    QFile file(roomFolderFile(setup_.file, "roster.json"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    roster_.clear();
    for (const QJsonValue group : QJsonDocument::fromJson(file.readAll()).array()) {
        RosterClass rosterClass{group[u"class"].toString(), {}};
        for (const QJsonValue pupil : group[u"pupils"].toArray())
            rosterClass.pupils.push_back({pupil[u"id"].toInteger(), pupil[u"name"].toString()});
        // A roster cached before classes had goals has the usual one.
        const int goal = group[u"speedGoal"].toInt(records::kDefaultSpeedGoal);
        // A goal outside the allowed range is passed over, and the class keeps the value that
        // RosterClass starts with.
        if (goal >= records::kMinSpeedGoal && goal <= records::kMaxSpeedGoal)
            rosterClass.speedGoal = goal;
        roster_.push_back(std::move(rosterClass));
    }
}

void RecordsService::saveRoster()
{
    QJsonArray groups;
    for (const auto& group : roster_) {
        QJsonArray pupils;
        for (const auto& pupil : group.pupils)
            pupils.append(QJsonObject{{QStringLiteral("id"), pupil.id}, {QStringLiteral("name"), pupil.name}});
        groups.append(QJsonObject{{QStringLiteral("class"), group.name},
                                  {QStringLiteral("pupils"), pupils},
                                  {QStringLiteral("speedGoal"), group.speedGoal}});
    }
    // QSaveFile writes beside the target and replaces it at commit(), so a write that fails
    // halfway leaves the earlier roster readable at the next start.
    QSaveFile file(roomFolderFile(setup_.file, "roster.json"));
    const QByteArray bytes = QJsonDocument(groups).toJson(QJsonDocument::Compact);
    // The steps run left to right and stop at the first that fails. A failure is logged and not
    // shown to the pupil, as roster_ in memory is already up to date.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        qCWarning(roomLog).noquote() << "roster.json:" << file.errorString();
}
