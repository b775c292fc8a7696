#pragma once
// The records as a service of the program, with no widget: it takes the
// worksheet's and the game's outcomes, keeps the current pupil, opens the
// store once the worksheet has been drawn and derives what the windows show
// (the record, the mistakes book's deal, the export). Start-up owns it and
// hands it to the windows. A store that fails leaves the drill as it is and
// is told once, through the notice start-up gives.
#include "core/clock.h"
#include "core/gamewatcher.h"
#include "core/random.h"
#include "core/topic.h"
#include "core/worksheet.h"
#include "records/book.h"
#include "records/classview.h"
#include "records/gamelog.h"
#include "records/store.h"
#include "service/roomstate.h"
#include "school/teacher.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/// Where the records are kept; tests set a file of their own.
struct RecordsSetup {
    /// The records file; empty keeps no records (and shows no commands)...
    QString file;
    /// ...unless this asks for the file in the user's data folder, looked up
    /// once the worksheet has been drawn.
    bool inDataFolder = false;
    /// Where a room file (the school server's) is looked for; empty looks
    /// nowhere, unless the records are in the data folder, where the
    /// computer's and the user's config folders are looked in.
    QStringList roomFiles;
};

/// The state in one line, as the worksheet's menu shows it ("离线：12 条记录待上传").
QString roomStatusLine(const RoomStatus& status);

/// The records file under the user's data folder (the roaming one on Windows).
QString defaultRecordsFile();

class RoomLink;
struct RoomConfig;

class RecordsService : public QObject, public kousuan::GameWatcher {
public:
    /// How a failure is told: one message for the pupil or teacher.
    using Notice = std::function<void(const QString& message)>;
    /// The heading and topic of the mistakes book's sheet.
    static constexpr char kReviewTopic[] = "错题练习";

    /// `clock` stamps the records, times a game's knock-outs and reseeds the
    /// mistakes book's own generator; the store comes from the module in
    /// `modules` (empty: the program's own folder); `problemHeight` is a
    /// falling problem's height in the game window.
    RecordsService(RecordsSetup setup, kousuan::ProgramClock& clock, QString modules, Notice notice,
                   int problemHeight);
    ~RecordsService() override;

    bool enabled() const { return setup_.inDataFolder || !setup_.file.isEmpty(); }
    /// Start-up calls it once the worksheet has been drawn: opens the store
    /// and the link where the computer has a room file; elsewhere the store
    /// opens when the records are first needed.
    void start();
    /// Opens the store unless it is open or has failed; records that came
    /// before it are written now.
    void open();
    /// The open store, or null when it is not open or failed.
    kousuan::records::Store* store() { return store_.get(); }
    /// The records file (known once started).
    QString file() const { return setup_.file; }

    /// The current pupil: the one chosen last time, once the store is open.
    QString pupil();
    /// The current pupil without opening the store: empty until the file
    /// has been opened (or has failed, when the account's name is the pupil).
    QString knownPupil() const { return opened_ ? pupil_ : QString(); }
    /// Makes `name` the current pupil, added to the list if new, and
    /// remembered for the next start.
    void choosePupil(const QString& name);
    /// Every pupil but the hidden, the current one among them, sorted.
    QStringList pupils();
    /// Gives a pupil of this computer another name; the records, the topic
    /// and the sheet on screen follow. Why it cannot be done, in words, or
    /// empty when done.
    QString renamePupil(const QString& from, const QString& to);
    /// Takes a pupil off the list, the records kept; choosing the name again
    /// brings the pupil back. Why it cannot be done, or empty when done.
    QString hidePupil(const QString& name);
    /// The current pupil's topic: the one the pupil chose last, else that of
    /// the pupil's latest sheet, else the usual rule.
    kousuan::Topic topic();
    /// Keeps `topic` as the current pupil's.
    void chooseTopic(kousuan::Topic topic);
    /// `changed` is told on the GUI thread whenever another pupil becomes
    /// current (chosen, renamed, read from the file) or the current pupil's
    /// records came from the server.
    void whenPupilChanges(std::function<void()> changed) { onPupilChanged_.push_back(std::move(changed)); }

    // The worksheet's outcomes.
    void dealt(const kousuan::DealOutcome& deal);
    void graded(const kousuan::GradeOutcome& grade);

    // kousuan::GameWatcher
    void started(const kousuan::Game& game, const kousuan::GameSettings& settings,
                 const kousuan::StartOutcome& start) override;
    void fell(const kousuan::Game& game, const kousuan::FallOutcome& fall) override;
    void keyed(const kousuan::Game& game, const kousuan::KeyResult& key, const std::string& typed) override;
    void ended(const kousuan::Game& game) override;

    /// The mistakes book's thirty problems for the current pupil, the rows
    /// the book leaves dealt by `topic`, from the book's own generator; none,
    /// and the pupil told so, for an empty book.
    std::optional<std::array<std::string, kousuan::kWorksheetRows>> reviewProblems(kousuan::Topic topic = kousuan::kDefaultTopic);
    /// The printed sheet's heading: the topic and the pupil.
    QString reviewHeading();

    /// The CSV of this pupil or of every pupil; throws when there are no
    /// records to export.
    std::string exportCsv(bool everyPupil);
    /// The file name an export suggests.
    QString exportName(bool everyPupil);

    // The school server, where the computer has a room file.

    /// Whether this computer writes to a school server.
    bool inRoom() const { return room_ != nullptr; }
    RoomStatus roomStatus() const { return status_; }
    /// The school's classes as last fetched (also from an earlier run).
    const std::vector<RosterClass>& roster() const { return roster_; }
    /// The current pupil's roster id, when the pupil is of the roster.
    std::optional<qint64> rosterPupil() const;
    /// Makes a pupil of the roster the current pupil, and brings the
    /// pupil's records from the server.
    void chooseRosterPupil(const RosterChoice& choice);
    /// The speed goal of the current pupil's class, when the pupil is of the roster.
    std::optional<int> classSpeedGoal() const;
    /// Where a teacher's login goes: the room file's server, with the CA the
    /// room link wrote beside the records. Only in a room.
    kousuan::school::TeacherConfig teacherServer() const;
    /// Told on the GUI thread when the state, the roster or the current
    /// pupil's records from the server change.
    void setOnRoomChanged(std::function<void()> changed) { onRoomChanged_ = std::move(changed); }

    // The record window's data, for this pupil.
    std::vector<kousuan::records::DayRow> lastDays();
    kousuan::records::FactStates factStates();
    int today();

private:
    /// Writes now if the store is open, else keeps it for when it opens.
    void write(std::function<void(kousuan::records::Store&)> record);
    /// The first failure of this run is told; later ones are not.
    void tell(const kousuan::records::StoreError& error, bool reading = false);
    void tell(const QString& whatHappened);
    void openRoom();
    void loadRoster();
    void saveRoster();
    /// Runs `then` on the GUI thread, unless the service is gone by then.
    void onGuiThread(std::function<void()> then);
    void roomChanged();
    void pupilChanged();

    RecordsSetup setup_;
    QString modules_;
    Notice notice_;
    kousuan::ProgramClock& clock_;
    kousuan::Random review_; // the mistakes book's own generator
    std::unique_ptr<kousuan::records::Store> store_;
    bool started_ = false;
    bool opened_ = false;
    bool told_ = false;
    bool keptAsideTold_ = false;
    QString pupil_;
    std::vector<std::function<void(kousuan::records::Store&)>> waiting_;
    std::optional<kousuan::records::Moment> dealtAt_;
    QString dealtFor_; // the pupil the sheet on screen was dealt for
    bool dealtForTold_ = false;
    bool graded_ = false; // the sheet on screen has been graded once
    std::string topic_;
    kousuan::records::GameLog gameLog_;
    std::unique_ptr<RoomConfig> room_;
    RoomStatus status_;
    bool refusalTold_ = false;
    std::vector<RosterClass> roster_;
    std::function<void()> onRoomChanged_;
    std::vector<std::function<void()>> onPupilChanged_;
    std::unique_ptr<RoomLink> link_; // stopped first: it calls back into the service
};
