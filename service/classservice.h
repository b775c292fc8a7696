#pragma once
// The teacher's side of the school server as a service with no widget: the
// teacher's client from the room module, called on a thread of its own so
// that the window never waits for the network. Each call's answer (or the
// server's sentence for what went wrong) comes back on the GUI thread; once
// the service is gone, nothing comes back. The class window owns it, and
// with it the password, which is kept in memory for the window's life only.
#include "records/book.h"
#include "records/classview.h"
#include "school/teacher.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ClassService : public QObject {
public:
    /// Makes the teacher's client for a login; tests hand a fake.
    using Factory = std::function<std::unique_ptr<kousuan::school::TeacherServer>(
        const kousuan::school::TeacherConfig& config)>;
    /// What a failed call tells: the server's own sentence.
    using Failed = std::function<void(const QString& message)>;

    /// `server` holds where the server is (host, port, database, CA file);
    /// the login's name and password come with login().
    ClassService(Factory factory, kousuan::school::TeacherConfig server);
    /// Interrupts a call in progress and waits for the thread to end.
    ~ClassService() override;

    /// Logs in as `user`; on success the school's classes come to `done`.
    /// A failed login leaves the service logged out, with no password kept.
    void login(const QString& user, const QString& password,
               std::function<void(std::vector<kousuan::school::RosterClass>)> done, Failed failed);
    bool loggedIn() const { return loggedIn_; }

    void classes(std::function<void(std::vector<kousuan::school::RosterClass>)> done, Failed failed);
    void classRecords(std::int64_t classId, kousuan::records::DayRange period,
                      std::function<void(kousuan::records::ClassRecords)> done, Failed failed);
    void addPupil(std::int64_t classId, const QString& name, std::function<void()> done, Failed failed);
    void renamePupil(std::int64_t pupilId, const QString& name, std::function<void()> done, Failed failed);
    void movePupil(std::int64_t pupilId, std::int64_t toClassId, std::function<void()> done, Failed failed);
    void setSpeedGoal(std::int64_t classId, int goal, std::function<void()> done, Failed failed);

    /// Whether a call is waiting for the server.
    bool busy() const { return pending_ > 0; }

private:
    /// Runs `work` on the worker with the logged-in client; its outcome
    /// comes back to `done` or `failed` on the GUI thread.
    void run(std::function<std::function<void()>(kousuan::school::TeacherServer&)> work, Failed failed);
    void post(std::function<void()> call);
    void workLoop();

    Factory factory_;
    kousuan::school::TeacherConfig config_;
    std::unique_ptr<kousuan::school::TeacherServer> server_; // used on the worker only, but interrupt()
    bool loggedIn_ = false;
    int pending_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    kousuan::school::TeacherServer* calling_ = nullptr; // for interrupt(), under mutex_
    std::thread worker_;
};

/// The factory that loads the room module in `modules` (empty: the
/// program's own folder) and opens its teacher's client. Loading it throws
/// kousuan::Error when the module is missing; the factory is made anyway
/// and throws when called.
ClassService::Factory moduleTeacherFactory(const QString& modules);

/// One pupil's day totals from the class's sessions, as the pupil's own
/// record sums them from the local file: by day, oldest first.
std::vector<kousuan::records::DayTotals> pupilDayTotals(const kousuan::records::ClassRecords& records,
                                                        std::int64_t pupil);
/// One pupil's facts and mistakes book from the class's answers.
kousuan::records::FactStates pupilFactStates(const kousuan::records::ClassRecords& records, std::int64_t pupil);
