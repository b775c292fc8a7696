/*
 * Runs a teacher's server calls one after another on a worker thread and brings the outcomes back
 * to the GUI thread. A call wraps its work in a closure on queue_; workLoop() takes the closures
 * out in order, and post() sends the result back as a queued event. mutex_ guards queue_,
 * stopping_ and calling_, while pending_ and loggedIn_ change on the GUI side without it. A
 * login() has to succeed before the other calls have a client to use. The last two functions stand
 * apart: they reduce a class's records to one pupil's.
 */
#include "service/classservice.h"

#include "core/error.h"
#include "platform/modules.h"

#include <QMetaObject>

#include <algorithm>
#include <exception>
#include <map>

using namespace kousuan;
using school::RosterClass;
using school::TeacherServer;

namespace {

QString sentenceOf(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

ClassService::ClassService(Factory factory, school::TeacherConfig server)
    : factory_(std::move(factory)), config_(std::move(server))
{
    worker_ = std::thread([this] { workLoop(); });
}

ClassService::~ClassService()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
        // calling_ is set and cleared under this same lock, so a non-null pointer here names a
        // client that still exists. The interrupt keeps join() from waiting out a slow network
        // call.
        if (calling_)
            calling_->interrupt();
    }
    wake_.notify_all();
    worker_.join();
    // The client goes on the GUI thread only once its thread has ended.
    server_.reset();
}

void ClassService::workLoop()
{
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock lock(mutex_);
            // The condition is tested before sleeping too, so a call queued before the thread got
            // here is not missed.
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        // Run with the lock released: the closures of run() and login() lock mutex_ themselves,
        // which is not recursive, and the GUI thread must be able to queue more meanwhile.
        next();
    }
}

void ClassService::post(std::function<void()> call)
{
    // Dropped with the service: a window closed first hears nothing.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

// `work` has two halves: it talks to the server on the worker and returns a closure, which then
// runs on the GUI thread. An empty closure means failure, so work with nothing to report must
// still return a callable.
void ClassService::run(std::function<std::function<void()>(TeacherServer&)> work, Failed failed)
{
    // Counted from queueing until the answer runs, so busy() also covers a call that waits its
    // turn.
    ++pending_;
    std::lock_guard lock(mutex_);
    queue_.push_back([this, work = std::move(work), failed = std::move(failed)] {
        TeacherServer* server = nullptr;
        {
            std::lock_guard inner(mutex_);
            // Read when the call's turn comes, not when it is queued: a call queued right behind a
            // login() finds the client that login made.
            server = server_.get();
            calling_ = server;
        }
        std::function<void()> answer;
        QString problem;
        if (!server) {
            problem = QStringLiteral("还没有登录学校服务器。");
        } else {
            try {
                answer = work(*server);
            } catch (const std::exception& error) {
                problem = sentenceOf(error);
            }
        }
        {
            std::lock_guard inner(mutex_);
            calling_ = nullptr;
        }
        post([this, answer = std::move(answer), problem, failed] {
            --pending_;
            if (answer)
                answer();
            else if (failed)
                failed(problem);
        });
    });
    wake_.notify_one();
}

void ClassService::login(const QString& user, const QString& password,
                         std::function<void(std::vector<RosterClass>)> done, Failed failed)
{
    school::TeacherConfig config = config_;
    config.user = user.toStdString();
    config.password = password.toStdString();
    ++pending_;
    std::lock_guard lock(mutex_);
    queue_.push_back([this, config = std::move(config), done = std::move(done), failed = std::move(failed)]() mutable {
        std::unique_ptr<TeacherServer> server;
        std::vector<RosterClass> classes;
        QString problem;
        try {
            server = factory_(config);
            {
                // Set before connect(), so that the destructor can interrupt a login stuck on the
                // network.
                std::lock_guard inner(mutex_);
                calling_ = server.get();
            }
            server->connect();
            classes = server->classes();
        } catch (const std::exception& error) {
            problem = sentenceOf(error);
        }
        // The password lives on in the client only, and only if it was right.
        std::fill(config.password.begin(), config.password.end(), '\0');
        // A client that failed must outlive its mention in calling_. It is moved here while
        // calling_ is cleared, and destroyed after the lock is released, so that closing it does
        // not hold up the GUI thread.
        std::unique_ptr<TeacherServer> refused;
        {
            std::lock_guard inner(mutex_);
            calling_ = nullptr;
            if (problem.isEmpty())
                server_ = std::move(server);
            else
                refused = std::move(server);
        }
        refused.reset();
        post([this, ok = problem.isEmpty(), classes = std::move(classes), problem, done, failed] {
            --pending_;
            // Stays true when a later login fails, as server_ still holds the earlier client.
            // `done` and `failed` are called below without a test, so login() needs both.
            loggedIn_ = loggedIn_ || ok;
            if (ok)
                done(classes);
            else
                failed(problem);
        });
    });
    wake_.notify_one();
}

void ClassService::classes(std::function<void(std::vector<RosterClass>)> done, Failed failed)
{
    run(
        [done = std::move(done)](TeacherServer& server) -> std::function<void()> {
            return [done, classes = server.classes()] { done(classes); };
        },
        std::move(failed));
}

void ClassService::classRecords(std::int64_t classId, records::DayRange period,
                                std::function<void(records::ClassRecords)> done, Failed failed)
{
    run(
        [classId, period, done = std::move(done)](TeacherServer& server) -> std::function<void()> {
            // Behind a shared pointer, copying the closure does not copy the records, and the
            // answer can move them out although its captures are const. That suits an answer that
            // runs once.
            auto found = std::make_shared<records::ClassRecords>(server.classRecords(classId, period));
            return [done, found] { done(std::move(*found)); };
        },
        std::move(failed));
}

void ClassService::addPupil(std::int64_t classId, const QString& name, std::function<void()> done, Failed failed)
{
    run(
        [classId, name = name.toStdString(), done = std::move(done)](TeacherServer& server) -> std::function<void()> {
            server.addPupil(classId, name);
            // A caller may leave out `done`; the empty lambda takes its place, as run() would read
            // an empty function as a failure.
            return done ? done : [] {};
        },
        std::move(failed));
}

void ClassService::renamePupil(std::int64_t pupilId, const QString& name, std::function<void()> done, Failed failed)
{
    run(
        [pupilId, name = name.toStdString(), done = std::move(done)](TeacherServer& server) -> std::function<void()> {
            server.renamePupil(pupilId, name);
            return done ? done : [] {};
        },
        std::move(failed));
}

void ClassService::movePupil(std::int64_t pupilId, std::int64_t toClassId, std::function<void()> done, Failed failed)
{
    run(
        [pupilId, toClassId, done = std::move(done)](TeacherServer& server) -> std::function<void()> {
            server.movePupil(pupilId, toClassId);
            return done ? done : [] {};
        },
        std::move(failed));
}

void ClassService::setSpeedGoal(std::int64_t classId, int goal, std::function<void()> done, Failed failed)
{
    run(
        [classId, goal, done = std::move(done)](TeacherServer& server) -> std::function<void()> {
            server.setSpeedGoal(classId, goal);
            return done ? done : [] {};
        },
        std::move(failed));
}

ClassService::Factory moduleTeacherFactory(const QString& modules)
{
    // The module is looked up when a login calls the factory; an Error from here is caught in
    // login() and becomes the message for `failed`.
    return [modules](const school::TeacherConfig& config) {
        // libpq comes with the room module, loaded on this thread, not the GUI's.
        const auto open = reinterpret_cast<school::OpenTeacherFunction>(platform::moduleFunction(
            modules, QStringLiteral(KOUSUAN_ROOM_MODULE), school::kOpenTeacherFunction));
        std::unique_ptr<TeacherServer> server;
        open(config, server);
        if (!server)
            throw Error("学校服务器的模块没有给出老师的连接。");
        return server;
    };
}

// Folds the pupil's sessions into a map keyed by day, which gives oldest first however the
// sessions come. Two worksheets on day 5 with 8 and 6 right give worksheets 2, bestRight 8 and
// rightSum 14; a game without a score counts as score 0. Days without a session are left out.
std::vector<records::DayTotals> pupilDayTotals(const records::ClassRecords& records, std::int64_t pupil)
{
    std::map<int, records::DayTotals> days;
    for (const auto& session : records.sessions) {
        if (session.pupil != pupil)
            continue;
        auto& day = days[session.day];
        day.day = session.day;
        if (session.game) {
            ++day.games;
            day.bestScore = std::max(day.bestScore, session.score.value_or(0));
        } else {
            ++day.worksheets;
            day.bestRight = std::max(day.bestRight, session.right);
            day.rightSum += session.right;
        }
    }
    std::vector<records::DayTotals> totals;
    for (const auto& [day, total] : days)
        totals.push_back(total);
    return totals;
}

records::FactStates pupilFactStates(const records::ClassRecords& records, std::int64_t pupil)
{
    const auto found = records.answers.find(pupil);
    return records::deriveStates(found == records.answers.end() ? std::vector<records::FactAnswer>{} : found->second);
}
