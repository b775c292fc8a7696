#pragma once
// The records in one SQLite file. The only code that knows SQL: every value
// goes in as a bound parameter, never into the statement's text.
#include "records/store.h"

#include <cstdint>
#include <functional>
#include <string>

struct sqlite3;

namespace kousuan::records {

class SqliteStore : public Store {
public:
    /// The schema this build writes; older files are migrated on open.
    static constexpr int kVersion = 7;
    /// The oldest schema read as it is when the file cannot be written
    /// (version 5 only marks the file as ours); the reads see the columns
    /// added since with the values a migration gives them.
    static constexpr int kReadableVersion = 4;
    /// PRAGMA application_id of our files ("kous"): a file with another is
    /// another program's and is never written.
    static constexpr std::uint32_t kApplicationId = 0x6B6F7573;
    /// How long a write waits for another copy of the program.
    static constexpr int kBusyTimeoutMs = 5000;

    /// Opens the file, creating it if missing, for this account only. A file
    /// that is no database (or whose header or schema is damaged) is renamed
    /// aside, never deleted, and a new one started: keptAside() names it.
    /// Damage found later is handled the same way, and the call that found
    /// it throws KeptAside. Throws StoreError: Foreign for another program's
    /// database (left byte for byte), Newer for a file of a later schema,
    /// ReadOnly when neither the file nor its folder can be opened for
    /// writing, and so on.
    explicit SqliteStore(const std::string& path);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    const std::string& path() const { return path_; }
    /// Where a damaged file was kept, or empty.
    const std::string& keptAside() const { return keptAside_; }
    /// The file opened for reading only: every write throws ReadOnly.
    bool readOnly() const { return readOnly_; }
    /// When readOnly(), what cannot be written: the file, its folder, or a
    /// -wal or -shm file of another account.
    const std::string& unwritable() const { return unwritable_; }

    /// Runs `writes` in one transaction (for imports and synthetic data).
    void batch(const std::function<void()>& writes);
    /// SQLite's own check of the whole file: "ok" when sound.
    std::string integrityCheck();

    std::vector<std::string> pupils() override;
    void addPupil(const std::string& name) override;
    std::optional<std::string> currentPupil() override;
    void setCurrentPupil(const std::string& name) override;
    void renamePupil(const std::string& from, const std::string& to) override;
    void hidePupil(const std::string& name) override;
    std::optional<std::string> pupilTopic(const std::string& pupil) override;
    void setPupilTopic(const std::string& pupil, const std::string& topicKey) override;
    std::int64_t record(const std::string& pupil, const WorksheetRecord& sheet) override;
    std::int64_t record(const std::string& pupil, const GameRecord& game) override;
    std::vector<FactAnswer> factAnswers(const std::string& pupil) override;
    std::vector<DayTotals> dayTotals(const std::string& pupil, int firstDay, int lastDay) override;
    std::vector<ExportRow> exportRows(const std::optional<std::string>& pupil) override;
    void addRosterPupil(const std::string& name, std::int64_t rosterId) override;
    std::vector<OutgoingSession> unsent(int limit) override;
    void markSent(const std::vector<std::string>& uids) override;
    int unsentCount() override;
    void mergePulled(std::int64_t rosterId, const std::vector<OutgoingSession>& sessions) override;

private:
    void open();
    void close();
    void connect();
    void connectImmutable();
    void prepare(int version);
    void migrate();
    bool hasMoved();
    void followMoved();
    bool replaceDamaged();
    [[noreturn]] void throwKeptAside();
    template <typename Read>
    auto read(Read&& read) -> decltype(read());
    template <typename Write>
    std::int64_t transaction(Write&& write);
    std::int64_t pupilId(const std::string& name);
    std::int64_t shownPupilId(const std::string& name);
    std::optional<std::int64_t> findPupil(const std::string& name);
    template <typename Write>
    std::int64_t write(Write&& write);

    std::string path_;
    std::string keptAside_;
    std::string unwritable_;
    sqlite3* db_ = nullptr;
    bool readOnly_ = false;
    bool inBatch_ = false;
};

} // namespace kousuan::records
