#pragma once
// What the school client's tests share: a folder for the records file,
// worksheets to record, and the sender's callbacks caught for waiting on.
#include "records/log.h"
#include "school/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace test {

/// How long a test waits for a condition before it fails.
inline constexpr auto kPatience = std::chrono::seconds(60);

/// A worksheet graded on day 20000 + n, of `rows` rows, a third of them right.
inline kousuan::records::WorksheetRecord worksheet(int n, int rows)
{
    kousuan::records::WorksheetRecord record;
    record.at = {1'700'000'000'000 + n, 20000 + n, "2024-10-04 08:00:00"};
    record.dealToGradeMs = 60'000 + n;
    for (int row = 0; row < rows; ++row)
        record.rows.push_back({std::to_string(row % 10) + "+" + std::to_string(n % 10) + "=", "1", row % 3 == 0});
    return record;
}

class RecordsDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A folder of the test's own, on either system.
        std::random_device random;
        do
            dir = (std::filesystem::temp_directory_path() / ("kousuan-school-" + std::to_string(random()))).string();
        while (!std::filesystem::create_directory(dir));
        path = dir + "/records.sqlite";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
    std::string path;
};

/// The states the sender published, in order.
class States {
public:
    std::function<void(const kousuan::school::SyncState&)> callback()
    {
        return [this](const kousuan::school::SyncState& state) {
            std::lock_guard lock(mutex_);
            seen_.push_back(state);
            changed_.notify_all();
        };
    }
    /// Waits until the latest state is `state`, with at least `count` seen.
    bool waitFor(const kousuan::school::SyncState& state, std::size_t count = 0)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience,
                                 [&] { return seen_.size() >= count && !seen_.empty() && seen_.back() == state; });
    }
    /// Waits until some state satisfies `pred`.
    template <typename Pred>
    bool waitForAny(Pred pred)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] {
            for (const auto& state : seen_)
                if (pred(state))
                    return true;
            return false;
        });
    }
    std::vector<kousuan::school::SyncState> seen()
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<kousuan::school::SyncState> seen_;
};

/// The roster answers, taken one at a time.
class Answers {
public:
    std::function<void(const kousuan::school::RosterAnswer&)> callback()
    {
        return [this](const kousuan::school::RosterAnswer& answer) {
            std::lock_guard lock(mutex_);
            answers_.push_back(answer);
            changed_.notify_all();
        };
    }
    std::optional<kousuan::school::RosterAnswer> next()
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kPatience, [&] { return !answers_.empty(); }))
            return std::nullopt;
        auto answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<kousuan::school::RosterAnswer> answers_;
};

/// Polls `pred` until it holds, for what no callback tells.
template <typename Pred>
bool eventually(Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace test
