#pragma once
// The school's server as the pupil computer sees it. The PostgreSQL client
// is one implementation; the tests' fake is another. Every call may throw
// ServerError and is made on the sender's thread only, but interrupt().
#include "records/log.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kousuan::school {

using records::OutgoingSession;

class ServerError : public std::runtime_error {
public:
    enum class Kind {
        Unreachable, // network, timeout, server down: try again later
        Certificate, // the server's certificate failed verification
        Login,       // the password or the role was refused
        Newer,       // the server's schema is newer than this build knows
        Rejected,    // the server refused the rows sent (a pupil it does not have, a value it does not take)
        NotTeacher,  // a login that may not see a class (the room's, used as a teacher's)
        Other,
    };
    /// what() is a short sentence for the pupil and teacher naming the
    /// server; detail() is the server's or library's own text, for a log.
    ServerError(Kind kind, const std::string& host, const std::string& detail);
    /// A sentence of the caller's own (a teacher's refused change naming the pupil).
    struct Sentence {
        std::string text;
    };
    ServerError(Kind kind, Sentence sentence, const std::string& detail);
    Kind kind;
    const std::string& detail() const { return detail_; }

private:
    std::string detail_;
};

struct RosterPupil {
    std::int64_t id = 0;
    std::string name;
};

struct RosterClass {
    std::int64_t id = 0;
    std::string name;
    std::vector<RosterPupil> pupils; // by name
    int speedGoal = 10;              // right answers a minute the teacher set
};

class SchoolServer {
public:
    virtual ~SchoolServer() = default;

    /// Connects if not connected, and checks the server's schema version
    /// either way; a newer schema throws Newer and nothing is sent.
    virtual void connect() = 0;
    /// Drops the connection (after an error, or to start afresh).
    virtual void disconnect() = 0;
    /// The school's classes, by name, with their pupils.
    virtual std::vector<RosterClass> roster() = 0;
    /// Stores the batch in one transaction, returning once it is committed;
    /// a session the server already has is left as it is, answers and all.
    virtual void send(const std::vector<OutgoingSession>& batch) = 0;
    /// The roster pupil's sessions with their answers, oldest first.
    virtual std::vector<OutgoingSession> pull(std::int64_t rosterId) = 0;
    /// From any thread: makes a call in progress (or the next) end soon
    /// with Unreachable. Once called, the server stays interrupted.
    virtual void interrupt() = 0;
};

} // namespace kousuan::school
