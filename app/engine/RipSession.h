#pragma once
// The conversion run's life: the range it records, the starters of the player screen and of the
// title list, the stop, and RunConversion, which encodes a job on a worker thread of its own,
// has the screen close the player, judges the output and runs the finishing steps, reporting
// to the screen by application messages.
#include "ConversionJob.h"
#include "ConversionRun.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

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

// Milliseconds of the process clock.
int64_t ProcessTicks();

// Sets the run's range and start time from two time codes. An end of frame 0 moves back one second. When
// endIsTitleEnd, the range ends at the title's length and the run stops only where the title
// ends (title or domain change), so the title's last fraction of a second is kept.
void PrepareRange(ConversionRun& run, uint32_t start, uint32_t end, bool endIsTitleEnd);

// The title list's range of a row: the whole title from 00:00:00 frame 1, or the row's selected
// seconds, a start beyond the title's length becoming 00:00:01 frame 20 and an end beyond it
// the title's length. The start has frame 0; the end has frame 1, so that the run stops as the
// end's second begins and a range of 5 to 17 seconds makes a file of 12 seconds.
struct RowRange {
    uint32_t start = 0;
    uint32_t end = 0;
    bool endIsTitleEnd = false;
};
RowRange RowRangeFor(bool rangeEdited, double selectedStart, double selectedEnd, uint32_t titleLength);

enum class RunVariant { Single, Batch };

// What the batch variant needs of the title list: the row's destination made unique once more
// and stored back in the row (empty when the row cannot be found), and the name the run
// claimed stored in the row when another run had taken the prepared one.
struct BatchRowHooks {
    std::function<QString()> prepareDestination;
    std::function<void(const QString&)> destinationClaimed;
};

// Starts RunConversion on a new thread named "Conversion". The previous run's thread must have
// ended (RunThreadBusy false).
void StartRunThread(RunVariant variant, QObject* owner, ConversionJob job, BatchRowHooks hooks = {});
bool RunThreadBusy();
// Joins a finished run thread; waits, processing events, for one that still runs.
void JoinRunThread();

// RunConversion itself, on the calling thread. A single run writes job.outputPath; a batch run
// asks the row for its destination.
void RunConversion(ConversionRun& run, RunVariant variant, QObject* owner, const ConversionJob& job,
                   const BatchRowHooks& hooks);

// The starters' common part after the range is set: take the player's title and domain, play
// a paused player with a normal clock, reset the queues, clear the stop flags and take the
// job's preview choice.
void PrepareRunStart(ConversionRun& run, const ConversionJob& job);

// Starting a single-title run for the player screen from the player's position to the title's
// end, cropped as the player's crop frame; the file is fileName in job.outputFolder, made
// unique; outputPath, when given, receives its path. False when the free-space question refused it.
bool StartSingleRun(QObject* owner, ConversionJob job, const QString& fileName,
                    QString* outputPath = nullptr);

// The screens' stop path: raises the run's stop request and waits, processing events, until the
// encode has returned; then the clock goes back to normal and g_bRecording is cleared. The
// caller closes the player afterwards. Nothing when no run records.
void StopRun(bool titleList);

// Whether a run is between its start and its end (recording, encoding or finishing).
bool ConversionRuns();

// The encoded file judged: a run fails when the encoder reported failure or its file is
// missing or empty. Exposed for tests.
bool EncodeSucceeded(int encoderResult, int64_t encodedSize);

} // namespace kvc::engine
