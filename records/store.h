#pragma once
// Where records are kept. The windows talk to this interface only; the
// embedded SQLite file is one implementation, a school's shared database
// could be another. Every call may throw StoreError.
#include "records/log.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kousuan::records {

class StoreError : public std::runtime_error {
public:
    enum class Kind {
        Full,     // the disk or the file-size limit is reached
        ReadOnly, // the file or its folder cannot be written
        Corrupt,  // the file is not a records file or is damaged
        Newer,    // written by a newer version of the program
        Busy,     // another copy held the file too long
        Foreign,  // another program's database: left as it is, nothing recorded
        // Not a failure: damage was found, the file was renamed to keptAside
        // (never deleted) and a new one started; a write was then done on the
        // new file, a read saw the new, empty one.
        KeptAside,
        Other,
    };
    StoreError(Kind kind, const std::string& what, std::string keptAside = {})
        : std::runtime_error(what), kind(kind), keptAside(std::move(keptAside))
    {
    }
    Kind kind;
    std::string keptAside; // where the damaged file went, for KeptAside
};

class Store {
public:
    virtual ~Store() = default;

    /// Every pupil's name but the hidden ones', sorted.
    virtual std::vector<std::string> pupils() = 0;
    /// Adds a pupil; an existing name is left as it is, and shown again if hidden.
    virtual void addPupil(const std::string& name) = 0;
    /// The pupil last chosen on this computer, if any.
    virtual std::optional<std::string> currentPupil() = 0;
    /// Makes `name` the pupil chosen last, added or shown again as addPupil does.
    virtual void setCurrentPupil(const std::string& name) = 0;
    /// Gives pupil `from` the name `to`; the records, the topic and the
    /// choice of this computer follow. Throws StoreError Other when `from`
    /// is no pupil or `to` is another's name (hidden ones' too).
    virtual void renamePupil(const std::string& from, const std::string& to) = 0;
    /// Takes the pupil off the list; the records stay (in the export too).
    virtual void hidePupil(const std::string& name) = 0;
    /// The key of the topic the pupil chose last; for a pupil who never chose
    /// on this computer, the key of the topic of the pupil's latest sheet
    /// (which may have come from the school server). None for neither.
    virtual std::optional<std::string> pupilTopic(const std::string& pupil) = 0;
    /// Keeps `topicKey` as the pupil's topic. A name that is no pupil yet is
    /// not added for it: the pupil's first sheet will name the topic.
    virtual void setPupilTopic(const std::string& pupil, const std::string& topicKey) = 0;

    /// Each record is written whole or not at all; returns its id.
    virtual std::int64_t record(const std::string& pupil, const WorksheetRecord& sheet) = 0;
    virtual std::int64_t record(const std::string& pupil, const GameRecord& game) = 0;

    /// The pupil's answers to facts, oldest first.
    virtual std::vector<FactAnswer> factAnswers(const std::string& pupil) = 0;
    /// The pupil's totals for each day in firstDay..lastDay that has any.
    virtual std::vector<DayTotals> dayTotals(const std::string& pupil, int firstDay, int lastDay) = 0;
    /// The rows of one pupil, or of every pupil when `pupil` is empty, by pupil then time.
    virtual std::vector<ExportRow> exportRows(const std::optional<std::string>& pupil) = 0;

    // The outbox for the school server. Only sessions of roster pupils (the
    // server's pupils) travel; a pupil typed on this computer stays here.

    /// Adds the roster pupil `rosterId` under the local `name`: a pupil
    /// already holding that id is renamed, a typed pupil of that name takes
    /// the id (and its records become unsent).
    virtual void addRosterPupil(const std::string& name, std::int64_t rosterId) = 0;
    /// The oldest `limit` unsent sessions of roster pupils, with their answers.
    virtual std::vector<OutgoingSession> unsent(int limit) = 0;
    /// Marks the sessions of these uids sent; unknown uids are ignored.
    virtual void markSent(const std::vector<std::string>& uids) = 0;
    /// How many sessions of roster pupils are unsent.
    virtual int unsentCount() = 0;
    /// Adds, as sent, the sessions of roster pupil `rosterId` that this file
    /// lacks (by uid), in one transaction. Throws StoreError Other when no
    /// local pupil has that roster id.
    virtual void mergePulled(std::int64_t rosterId, const std::vector<OutgoingSession>& sessions) = 0;
};

} // namespace kousuan::records
