#pragma once
// The school server as a teacher's login sees it: the school's classes,
// one class's records over a period, and the roster's changes. It lives in
// the room module beside the sender; every call may throw ServerError and is
// made from one thread at a time, but interrupt().
#include "records/classview.h"
#include "school/server.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kousuan::school {

struct TeacherConfig {
    std::string host;
    int port = 5432;
    std::string database = "kousuan";
    std::string user;
    std::string password;
    std::string caFile; // the school's CA certificate in PEM
    std::chrono::milliseconds connectTimeout{5000};
    std::string ca; // the room file's CA (PEM or its one-line base64 body) to write to caFile; empty: caFile holds it
};

class TeacherServer {
public:
    virtual ~TeacherServer() = default;

    /// Logs in over verified TLS. Throws Login for a wrong name or password,
    /// NotTeacher for a login that is not a teacher's (the room's, say).
    virtual void connect() = 0;
    /// The school's classes with their pupils and speed goals, by name.
    virtual std::vector<RosterClass> classes() = 0;
    /// The class's pupils, their sessions in `period`, and each pupil's
    /// whole history of answers to facts (the mistakes book needs it).
    virtual records::ClassRecords classRecords(std::int64_t classId, records::DayRange period) = 0;
    /// Adds a pupil to a class; returns the pupil's id.
    virtual std::int64_t addPupil(std::int64_t classId, const std::string& name) = 0;
    virtual void renamePupil(std::int64_t pupilId, const std::string& name) = 0;
    /// Moves a pupil, records and all, to another class.
    virtual void movePupil(std::int64_t pupilId, std::int64_t toClassId) = 0;
    /// Right answers a minute the class aims at, kMinSpeedGoal..kMaxSpeedGoal.
    virtual void setSpeedGoal(std::int64_t classId, int goal) = 0;
    /// From any thread: makes a call in progress (or the next) end soon.
    virtual void interrupt() = 0;
};

inline constexpr char kOpenTeacherFunction[] = "kousuan_open_teacher";
/// Makes the teacher's client for `config`, filling `server`; it does not
/// connect yet. Throws std::runtime_error when the CA cannot be written.
using OpenTeacherFunction = void (*)(const TeacherConfig& config, std::unique_ptr<TeacherServer>& server);

} // namespace kousuan::school
