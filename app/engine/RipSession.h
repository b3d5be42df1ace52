#pragma once
// The conversion run: its record, the range it records, the starters of the player screen and
// of the title list, the stop, and RunConversion, which encodes on a worker thread of its own,
// has the screen close the player, judges the output and runs the finishing steps, reporting
// to the screen by application messages.
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace kvc::engine {

// A DVD time code: hours, minutes, seconds, frames; packed with hours in the lowest byte.
struct TimeCode {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
    static TimeCode Unpack(uint32_t packed);
    static TimeCode FromSeconds(int seconds, int frames = 0);
    uint32_t Pack() const;
    int TotalSeconds() const { return hours * 3600 + minutes * 60 + seconds; }
};

// The parts of the run's record beyond the range facts the stop test reads (RunFlags.h).
struct RipSession {
    std::mutex mutex;              // guards outputPath and ownerScreen
    QPointer<QObject> ownerScreen; // receives the run's messages
    QString outputPath;
    std::atomic<int64_t> startTicks{0};  // process clock (ms) when the range was set
    std::atomic<int32_t> stopSeconds{0}; // the range's end as set, even when the run stops at the title end
    std::atomic<bool> toTitleEnd{false}; // the run ends where the title ends
    std::atomic<int32_t> outputWidth{0};
    std::atomic<int32_t> outputHeight{0};
    // The crop of the run as x, y, width, height (all 0 = none); set by the starters on the
    // screen's thread, read by the run.
    std::array<std::atomic<int32_t>, 4> crop{};

    QString OutputPath() {
        std::lock_guard lock(mutex);
        return outputPath;
    }
    void SetOutputPath(const QString& path) {
        std::lock_guard lock(mutex);
        outputPath = path;
    }
};
RipSession& TheRipSession();

// Milliseconds of the process clock.
int64_t ProcessTicks();

// Sets the run's range from two time codes. An end of frame 0 moves back one second. When
// endIsTitleEnd, the range ends at the title's length and the run stops only where the title
// ends (title or domain change), so the title's last fraction of a second is kept.
void PrepareRange(uint32_t start, uint32_t end, bool endIsTitleEnd);

// The title list's range of a row: the whole title from 00:00:00 frame 1, or the row's selected
// seconds with frame 0, a start beyond the title's length becoming 00:00:01 frame 20 and an
// end beyond it the title's length.
struct RowRange {
    uint32_t start = 0;
    uint32_t end = 0;
    bool endIsTitleEnd = false;
};
RowRange RowRangeFor(bool rangeEdited, double selectedStart, double selectedEnd, uint32_t titleLength);

enum class RunVariant { Single, Batch };

// What the batch variant needs of the title list: the current row's destination made unique
// once more and stored back in the row (empty when the row cannot be found).
struct BatchRowHooks {
    std::function<QString()> prepareDestination;
};

// Starts RunConversion on a new thread named "Conversion". The previous run's thread must have
// ended (RunThreadBusy false).
void StartRunThread(RunVariant variant, QObject* owner, BatchRowHooks hooks = {});
bool RunThreadBusy();
// Joins a finished run thread; waits, processing events, for one that still runs.
void JoinRunThread();

// RunConversion itself, on the calling thread.
void RunConversion(RunVariant variant, QObject* owner, const BatchRowHooks& hooks);

// The starters' common part after the range is set: take the player's title and domain, play
// a paused player with a normal clock, reset the queues, clear stopRequested and userStopped.
void PrepareRunStart();

// Starting a single-title run for the player screen; false when the free-space question
// refused it. outputFolder ends with "/".
bool StartSingleRun(QObject* owner, const QString& outputFolder, const QString& fileName);

// The screens' stop path: raises the stop request and waits, processing events, until the
// encode has returned; then the clock goes back to normal and g_bRecording is cleared. The
// caller closes the player afterwards. Nothing when no run records.
void StopRun(bool titleList);

// Whether a run is between its start and its end (recording, encoding or finishing).
bool ConversionRuns();

// The encoded file judged: a run fails when the encoder reported failure or its file is
// missing or empty. Exposed for tests.
bool EncodeSucceeded(int encoderResult, int64_t encodedSize);

} // namespace kvc::engine
