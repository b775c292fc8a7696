#pragma once
// Between the windows and the records: it hands the worksheet's and the
// game's outcomes to the store, keeps the current pupil, deals the mistakes
// book's worksheet and puts the record commands into the worksheet's menu.
// The store opens once the worksheet has been drawn; a store that fails
// leaves the drill as it is and is reported once.
#include "core/random.h"
#include "records/book.h"
#include "records/gamelog.h"
#include "records/store.h"
#include "ui/unit2.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TForm1;
class WorksheetMenu;

namespace kousuan::platform {
class Boxes;
}

/// What the records are kept with; tests set a file and a clock of their own.
struct RecordsSetup {
    /// The records file; empty keeps no records (and shows no commands)...
    QString file;
    /// ...unless this asks for the file in the user's data folder, looked up
    /// once the worksheet has been drawn.
    bool inDataFolder = false;
    /// Wall time and local day; empty reads the system clock.
    kousuan::records::Clock clock;
    /// Milliseconds on a steady clock, for a game's knock-out times.
    std::function<std::int64_t()> steadyMs;
    /// Asks where to export to; empty is the standard save dialog.
    std::function<QString(QWidget* parent, const QString& suggested)> askSaveFile;
};

/// The local time now, as the records keep it.
kousuan::records::Moment systemMoment();
/// The records file under the user's data folder (the roaming one on Windows).
QString defaultRecordsFile();

class Recorder : public QObject, public GameWatcher {
public:
    /// `reviewClock` reseeds the mistakes book's own generator; the store
    /// comes from the module in `modules` (empty: the program's own folder).
    Recorder(RecordsSetup setup, TForm1& worksheet, TForm2& game, kousuan::platform::Boxes& boxes,
             kousuan::Random::Clock reviewClock, QString modules = {});
    ~Recorder() override;

    bool enabled() const { return setup_.inDataFolder || !setup_.file.isEmpty(); }
    /// Puts the commands into the worksheet's menu and opens the store:
    /// start-up calls it once the worksheet has been drawn.
    void start();
    /// Opens the store unless it is open or has failed; records that came
    /// before it are written now.
    void open();
    /// The open store, or null when it is not open or failed.
    kousuan::records::Store* store() { return store_.get(); }

    QString pupil() const { return pupil_; }
    /// Makes `name` the current pupil, added to the list if new, and
    /// remembered for the next start.
    void choosePupil(const QString& name);
    QStringList pupils();

    /// The mistakes book's worksheet, put on the sheet like a deal.
    void dealReview();
    /// Prints a sheet of the mistakes book, dealt as dealReview() deals, with
    /// the pupil's name over it.
    void printReview();
    /// What prints a sheet of problems under a heading (the paper commands).
    using Printer = std::function<void(const std::vector<std::string>& problems, const QString& heading)>;
    void setPrinter(Printer printer) { printer_ = std::move(printer); }
    /// The CSV of this pupil or of every pupil.
    std::string exportCsv(bool everyPupil);
    /// Asks for a file and writes the export there.
    void exportToFile(bool everyPupil);

    // The record window's data, for this pupil.
    std::vector<kousuan::records::DayRow> lastDays();
    kousuan::records::FactStates factStates();
    int today();

    // GameWatcher
    void started(const kousuan::Game& game, const kousuan::GameSettings& settings,
                 const kousuan::StartOutcome& start) override;
    void fell(const kousuan::Game& game, const kousuan::FallOutcome& fall) override;
    void keyed(const kousuan::Game& game, const kousuan::KeyResult& key, const std::string& typed) override;
    void ended(const kousuan::Game& game) override;

private:
    void addCommands(WorksheetMenu& menu);
    void dealt();
    void graded(const kousuan::GradeOutcome& grade);
    /// Writes now if the store is open, else keeps it for when it opens.
    void write(std::function<void(kousuan::records::Store&)> record);
    /// The first failure of this run is told; later ones are not.
    void tell(const kousuan::records::StoreError& error);
    void tell(const QString& whatHappened);
    void showRecordsWindow();
    void showPupilDialog();
    std::array<std::string, kousuan::kWorksheetRows> reviewProblems();

    RecordsSetup setup_;
    QString modules_;
    TForm1& worksheet_;
    TForm2& game_;
    kousuan::platform::Boxes& boxes_;
    kousuan::Random review_; // the mistakes book's own generator
    std::unique_ptr<kousuan::records::Store> store_;
    bool started_ = false;
    bool opened_ = false;
    bool told_ = false;
    QString pupil_;
    std::vector<std::function<void(kousuan::records::Store&)>> waiting_;
    std::optional<kousuan::records::Moment> dealtAt_;
    std::string topic_;
    kousuan::records::GameLog gameLog_;
    QWidget* recordsWindow_ = nullptr;
    Printer printer_;
};
