#pragma once
// Fakes shared by the engine core tests: a player core behind PlayerLink, a clock whose sleeps
// pass at once (so the 10- and 20-second waits end quickly and every sleep can be inspected),
// and a collector of log lines.
#include "CaptureRepair.h"
#include "ConversionRun.h"
#include "EngineWait.h"
#include "FrameQueues.h"
#include "LogChannel.h"
#include "PlayerLink.h"
#include "SharedFlags.h"

#include <gtest/gtest.h>

#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kvc::engine::testing {

class FakePlayer final : public PlayerLink {
public:
    uint32_t CurrentTitle() const override { return title; }
    uint32_t CurrentDomain() const override { return domain; }
    uint32_t SourceWidth() const override { return width; }
    uint32_t SourceHeight() const override { return height; }
    uint32_t AspectX() const override { return aspectX; }
    uint32_t AspectY() const override { return aspectY; }
    bool FastForwarding() const override { return fastForwarding; }
    uint64_t DeliveryGeneration() const override { return generation; }
    int64_t DeliveryTitleTime() const override { return titleTime; }
    int32_t DeliveryTitle() const override { return deliveryTitle; }
    int32_t GetClockMode() const override { return clockMode; }
    void SetClockMode(int32_t mode) override { clockMode = mode; }
    void SyncToFrame(int64_t, int64_t stamp) override {
        ++syncs;
        lastSyncStamp = stamp;
    }
    void CaptureWaits(bool waiting) override {
        if (waiting)
            ++captureWaits;
        waitingNow += waiting ? 1 : -1;
    }

    std::atomic<uint32_t> title{1};
    std::atomic<uint32_t> domain{4};
    std::atomic<uint32_t> width{720};
    std::atomic<uint32_t> height{480};
    std::atomic<uint32_t> aspectX{4};
    std::atomic<uint32_t> aspectY{3};
    std::atomic<bool> fastForwarding{false};
    std::atomic<uint64_t> generation{1};
    std::atomic<int64_t> titleTime{-1};
    std::atomic<int32_t> deliveryTitle{-1};
    std::atomic<int32_t> clockMode{VCM_NORMAL};
    std::atomic<int> syncs{0};
    std::atomic<int64_t> lastSyncStamp{0};
    std::atomic<int> captureWaits{0}; // waits begun
    std::atomic<int> waitingNow{0};   // begun and not yet ended
};

// Time moves only when someone waits, and every wait lasts its whole bound.
class FakeClock final : public EngineClock {
public:
    int64_t NowMs() override { return now; }
    void WaitForChange(uint64_t, int ms) override {
        now += ms;
        std::function<void(int)> hook;
        int count = 0;
        {
            std::lock_guard lock(mutex);
            sleeps.push_back(ms);
            count = int(sleeps.size());
            hook = onSleep;
        }
        if (hook)
            hook(count);
    }
    std::vector<int> Sleeps() {
        std::lock_guard lock(mutex);
        return sleeps;
    }
    void ClearSleeps() {
        std::lock_guard lock(mutex);
        sleeps.clear();
    }
    std::atomic<int64_t> now{1000000};
    std::mutex mutex;
    std::vector<int> sleeps; // guarded by mutex
    // Called after each sleep with the number of sleeps so far: what other threads do meanwhile.
    std::function<void(int)> onSleep; // guarded by mutex
};

class LogCollector {
public:
    LogCollector() {
        kvc::SetLogObserver([this](int, const QString& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line.toStdString());
        });
    }
    ~LogCollector() { kvc::SetLogObserver({}); }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Lines that start with the given text.
    int Count(const std::string& prefix) {
        int n = 0;
        for (const auto& line : Lines())
            n += line.rfind(prefix, 0) == 0;
        return n;
    }
    bool Has(const std::string& prefix) { return Count(prefix) > 0; }
    void Clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_; // guarded by mutex_
};

// A run in progress on title 1 of a fake player, with empty queues and a fake clock.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetPlayerLink(&player);
        SetEngineClock(&clock);
        ResetQueues();
        ActiveRun().range.startTitle = 1;
        ActiveRun().range.startDomain = kTitleDomain;
        ActiveRun().range.startSeconds = 0;
        ActiveRun().range.stopSeconds = 100000;
        ActiveRun().range.durationSeconds = 600;
        ActiveRun().range.currentSeconds = 0;
        ActiveRun().range.firstGeneration = 0;
        ActiveRun().preview = true;
        ActiveRun().stopRequested = 0;
        g_bRecording = 1;
    }
    void TearDown() override {
        g_bRecording = 0;
        SetEngineClock(nullptr);
        SetPlayerLink(nullptr);
    }

    FrameQueues& q = TheFrameQueues();
    FakePlayer player;
    FakeClock clock;
    LogCollector log;
};

} // namespace kvc::engine::testing
