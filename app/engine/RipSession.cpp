/*
 * Drives a conversion run on one background thread, either the single run started from the player
 * window or a batch row. StartSingleRun checks the folder and the free space, fixes the range,
 * crop and chapters, then StartRunThread runs RunConversion. RunConversion claims the output name
 * and computes the geometry. It runs the encoder against the capture callbacks, asks the player's
 * screen to stop, and waits for the player link to go. Then it finishes and publishes the output
 * or discards it, and posts the outcome. StopRun sets the run's stop flag and blocks until
 * encodeDone. The state they share is ActiveRun, g_bRecording and the thread globals below.
 */
#include "RipSession.h"

#include "AppMessages.h"
#include "BatchScheduling.h"
#include "CaptureRepair.h"
#include "ChapterMarks.h"
#include "EncoderLibrary.h"
#include "EndOfBatch.h"
#include "EngineWait.h"
#include "FileNames.h"
#include "FinishingSteps.h"
#include "FrameQueues.h"
#include "LogChannel.h"
#include "MessageBus.h"
#include "Notice.h"
#include "OutputFolder.h"
#include "OutputGeometry.h"
#include "PlayerLink.h"
#include "RunOutput.h"
#include "SharedFlags.h"
#include "StreamProbe.h"
#include "TitleListRules.h"
#include "Wait.h"

#include <QPointer>

#include <chrono>
#include <climits>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace kvc::engine {

namespace {

std::mutex g_threadMutex; // guards g_runThread
std::thread g_runThread;
// True from StartRunThread until the thread's body returns; it is cleared before the thread is
// joined, so RunThreadBusy can read false while g_runThread is still joinable.
std::atomic<bool> g_threadBusy{false};

constexpr int kWaitStepMs = 50;
// Size of the zero-filled placeholder written as the work file before encoding starts.
constexpr int kWorkFileBytes = 2048;

bool CreateWorkFile(const QString& path) {
    return WriteWholeFile(path, QByteArray(kWorkFileBytes, '\0'));
}

void Send(QObject* owner, int message, AppPayload payload = {}) {
    SendAppMessage(owner, message, std::move(payload));
}

void Post(QObject* owner, int message, AppPayload payload = {}) {
    PostAppMessage(owner, message, std::move(payload));
}

// Waits on the conversion thread, which has no event loop of its own; the player's going away
// wakes it.
void WaitForNoPlayer() {
    for (;;) {
        // The count is read before the check, so a link removed between the check and the wait
        // still ends the wait; the loop covers changes that are not the player leaving.
        const uint64_t seen = ChangeCount();
        if (CurrentPlayerLink() == nullptr)
            return;
        WaitForChange(seen, kWaitStepMs);
    }
}

} // namespace

TimeCode TimeCode::Unpack(uint32_t packed) {
    // Hours sit in the low byte, then minutes, seconds and frames: 1 h 2 min 3 s frame 4 packs to
    // 0x04030201, and Pack reverses it.
    return TimeCode{static_cast<int>(packed & 0xFF), static_cast<int>(packed >> 8 & 0xFF),
                    static_cast<int>(packed >> 16 & 0xFF), static_cast<int>(packed >> 24 & 0xFF)};
}

TimeCode TimeCode::FromSeconds(int seconds, int frames) {
    // Negative seconds clamp to zero; 3725 gives 1:02:05 with the frames given.
    seconds = std::max(seconds, 0);
    return TimeCode{seconds / 3600, seconds / 60 % 60, seconds % 60, frames};
}

uint32_t TimeCode::Pack() const {
    return static_cast<uint32_t>(hours & 0xFF) | static_cast<uint32_t>(minutes & 0xFF) << 8 |
           static_cast<uint32_t>(seconds & 0xFF) << 16 | static_cast<uint32_t>(frames & 0xFF) << 24;
}

// Milliseconds of the steady clock, which the wall clock's setting does not move; only differences
// between readings mean anything.
int64_t ProcessTicks() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void PrepareRange(ConversionRun& run, uint32_t start, uint32_t end, bool endIsTitleEnd) {
    const TimeCode s = TimeCode::Unpack(start);
    TimeCode e = TimeCode::Unpack(end);
    if (e.frames == 0) {
        // The end's second has not begun: the range ends with the second before it.
        if (--e.seconds < 0) {
            e.seconds = 59;
            if (--e.minutes < 0) {
                e.minutes = 59;
                e.hours = std::max(e.hours - 1, 0);
            }
        }
    }
    // The run's clock starts here, so elapsed time counts from preparing the range.
    run.startTicks = ProcessTicks();
    const int32_t startSeconds = s.TotalSeconds();
    const int32_t stopSeconds = e.TotalSeconds();
    RunRange& range = run.range;
    range.startSeconds = startSeconds;
    // A run to the title's end is ended by the title's end itself (title or domain change), not
    // by the whole second before it, which would cut the title's last fraction of a second.
    range.stopSeconds = endIsTitleEnd ? INT32_MAX : stopSeconds;
    // Uses the adjusted end even for a run to the title's end, so progress always has a finite
    // length: 0:00:10 to 0:01:00 frame 0 gives 49 seconds.
    range.durationSeconds = stopSeconds - startSeconds;
    range.currentSeconds = startSeconds;
    // Frame by frame the range is exact: from the start's second to the end as given.
    constexpr int64_t kTicksPerSecond = 10000000;
    const TimeCode asked = TimeCode::Unpack(end);
    range.startTime = int64_t(startSeconds) * kTicksPerSecond;
    // Takes the end as asked, with frames counted at 30 per second, in 100-ns units: 0:01:00 frame
    // 15 gives 605000000.
    range.stopTime = endIsTitleEnd ? INT64_MAX
                                   : int64_t(asked.TotalSeconds()) * kTicksPerSecond +
                                         int64_t(asked.frames) * kTicksPerSecond / 30;
    range.endStream = INT64_MAX;
}

RowRange RowRangeFor(bool rangeEdited, double selectedStart, double selectedEnd, uint32_t titleLength) {
    RowRange range;
    // An unedited range is the whole title, from frame 1 of 0:00:00 to the title's length, ended
    // by the title's end.
    if (!rangeEdited) {
        range.start = TimeCode{0, 0, 0, 1}.Pack();
        range.end = titleLength;
        range.endIsTitleEnd = true;
        return range;
    }
    const int lengthSeconds = TimeCode::Unpack(titleLength).TotalSeconds();
    const int startSeconds = static_cast<int>(selectedStart);
    const int endSeconds = static_cast<int>(selectedEnd);
    // A start past the title's length falls back to 0:00:01 frame 20; an end past it becomes the
    // title's end.
    range.start = startSeconds > lengthSeconds ? TimeCode{0, 0, 1, 20}.Pack()
                                               : TimeCode::FromSeconds(startSeconds).Pack();
    if (endSeconds > lengthSeconds) {
        range.end = titleLength;
        range.endIsTitleEnd = true;
    } else {
        range.end = TimeCode::FromSeconds(endSeconds).Pack();
    }
    return range;
}

// Records the title and domain the run starts in and resumes a paused player at normal clock
// speed. It also clears the queues and the stop, user-stop and source-failure flags of any earlier
// run.
void PrepareRunStart(ConversionRun& run, const ConversionJob& job) {
    if (PlayerLink* link = CurrentPlayerLink()) {
        run.range.startTitle = static_cast<int32_t>(link->CurrentTitle());
        run.range.startDomain = static_cast<int32_t>(link->CurrentDomain());
    }
    if (PlayerLink* link = CurrentPlayerLink(); link && link->Paused()) {
        link->Play();
        link->SetClockMode(VCM_NORMAL);
    }
    ResetQueues();
    run.range.firstGeneration = 0;
    run.stopRequested = 0;
    run.userStopped = 0;
    run.sourceFailed = 0;
    run.preview = job.preview;
}

// Returns false without starting when there is no player, the folder cannot be made (the user is
// shown why), or the free-space check fails; otherwise the run goes from the player's current time
// to the title's end.
bool StartSingleRun(QObject* owner, ConversionJob job, const QString& fileName, QString* outputPath) {
    PlayerLink* link = CurrentPlayerLink();
    if (!link)
        return false;
    if (const QString refused = CreateOutputFolder(job.outputFolder); !refused.isEmpty()) {
        WriteLog(1, "%s\n", refused.toUtf8().constData());
        ShowNotice(refused, {}, NoticeOk, NoticeCritical);
        return false;
    }
    job.outputPath = kvc::disc::MakeUniqueName(job.outputFolder + fileName);
    // Whatever file sits at the chosen path is removed before free space is estimated against it.
    RemoveFile(job.outputPath);
    if (outputPath)
        *outputPath = job.outputPath;
    if (CheckFreeSpace(static_cast<int>(EstimateOutputSize(job.profile)), job.outputPath) != 0)
        return false;
    ConversionRun& run = ActiveRun();
    PrepareRange(run, link->CurrentTime(), link->TitleLength(), true);
    const CropRect crop = link->Crop();
    // The player's x, y, width, height become left, top, right, bottom: 10,20,700,400 gives right
    // 710 and bottom 420, which the geometry turns back into a 700x400 crop.
    job.crop = JobCrop{crop.x, crop.y, crop.x + crop.width, crop.y + crop.height};
    // The recording carries the chapter marks of the part of the title it records.
    std::vector<double> chapterStarts;
    double titleSeconds = 0;
    if (link->ChapterTimes(chapterStarts, titleSeconds))
        SetJobChapters(job, chapterStarts, titleSeconds, link->SourceHeight());
    PrepareRunStart(run, job);
    // Set before the thread starts, so StopRun and ConversionRuns see the run at once.
    g_bRecording = 1;
    // A failed load is only logged; the run starts anyway.
    if (LoadEncoderLibrary() != 0)
        WriteLog(0, "Init encoder fail.");
    StartScreenSaverBlock();
    StartRunThread(RunVariant::Single, owner, std::move(job));
    return true;
}

// Does nothing unless g_bRecording is set; otherwise blocks the caller until RunConversion sets
// encodeDone, then puts the clock back to normal and clears the flag.
void StopRun(bool titleList) {
    if (!g_bRecording)
        return;
    if (titleList)
        WriteLog(0, "Src list window try to stop convert\n");
    ConversionRun& run = ActiveRun();
    run.stopRequested = 1;
    SignalChange();
    WaitUntil([&run] { return run.encodeDone.load() != 0; }, -1, kWaitStepMs);
    if (titleList)
        WriteLog(0, "DVD player window stop convert\n");
    if (PlayerLink* link = CurrentPlayerLink())
        link->SetClockMode(VCM_NORMAL);
    g_bRecording = 0;
}

// The busy flag keeps this true through the finishing steps, after StopRun has cleared
// g_bRecording for a single run.
bool ConversionRuns() {
    return g_bRecording.load() != 0 || g_threadBusy.load();
}

bool EncodeSucceeded(int encoderResult, int64_t encodedSize) {
    // A zero result with an empty output still counts as a failure.
    return encoderResult == 0 && encodedSize > 0;
}

void StartRunThread(RunVariant variant, QObject* owner, ConversionJob job, BatchRowHooks hooks) {
    std::lock_guard lock(g_threadMutex);
    // Joins the earlier thread under the mutex, so at most one run thread exists; an earlier run
    // still going makes this call block until it ends.
    if (g_runThread.joinable())
        g_runThread.join();
    g_threadBusy = true;
    // A QPointer, so the thread hands RunConversion null rather than a dangling pointer when owner
    // is gone before the run begins.
    QPointer<QObject> target(owner);
    g_runThread = std::thread([variant, target, job = std::move(job), hooks = std::move(hooks)] {
        pthread_setname_np(pthread_self(), "Conversion");
        if (!RunAsBatchWork())
            WriteLog(1, "Conversion: the system refused batch scheduling; the run goes on as it is\n");
        RunConversion(ActiveRun(), variant, target.data(), job, hooks);
        // Cleared and signalled last, so JoinRunThread and change waiters see the thread's end.
        g_threadBusy = false;
        SignalChange();
    });
}

bool RunThreadBusy() {
    return g_threadBusy.load();
}

void JoinRunThread() {
    // Waits on the flag first, then joins under the mutex to release the thread object.
    WaitUntil([] { return !g_threadBusy.load(); }, -1, kWaitStepMs);
    std::lock_guard lock(g_threadMutex);
    if (g_runThread.joinable())
        g_runThread.join();
}

void RunConversion(ConversionRun& run, RunVariant variant, QObject* owner, const ConversionJob& job,
                   const BatchRowHooks& hooks) {
    const bool batch = variant == RunVariant::Batch;
    // StopRun waits on encodeDone, so it is cleared before anything else happens.
    run.encodeDone = 0;
    run.finishingAllowed = 0;
    QString outputPath = job.outputPath;
    if (batch) {
        g_bRecording = 1;
        // Without a prepareDestination hook the path stays empty: nothing is encoded, but the run
        // still goes through the stop and status messages below.
        outputPath = hooks.prepareDestination ? hooks.prepareDestination() : QString();
    }
    // The output name is claimed and the private folder made as the run starts writing.
    std::unique_ptr<RunOutput> output;
    QString claimError;
    if (!outputPath.isEmpty()) {
        output = RunOutput::Begin(outputPath, claimError);
        // Begin may settle on another name than the one asked; the batch hook is told the final
        // name.
        if (output && output->FinalPath() != outputPath) {
            WriteLog(0, "%s is taken, writing %s instead\n", EncodeFileName(outputPath).constData(),
                     EncodeFileName(output->FinalPath()).constData());
            outputPath = output->FinalPath();
            if (batch && hooks.destinationClaimed)
                hooks.destinationClaimed(outputPath);
        }
    }

    const QString converting = QStringLiteral("Converting %1").arg(outputPath);
    Send(owner, msg::OpenProgress, converting);

    // Only a claimed output gets a work file; workFile records whether this run made it, so only
    // then is it removed.
    const bool workFile = output && CreateWorkFile(output->WorkFile());
    const std::optional<AVOutputProfile>& profile = job.profile;

    GeometryInput geometry;
    if (PlayerLink* link = CurrentPlayerLink()) {
        // An AspectY of 0 gives aspect 0, which ComputeOutputGeometry refuses unless its shortcut
        // for profiles from 300 applies.
        geometry.displayAspect =
            link->AspectY() ? static_cast<float>(link->AspectX()) / static_cast<float>(link->AspectY())
                            : 0.0f;
        geometry.sourceWidth = static_cast<int32_t>(link->SourceWidth());
        geometry.sourceHeight = static_cast<int32_t>(link->SourceHeight());
    }
    geometry.crop = !job.crop.IsEmpty();
    geometry.cropLeft = job.crop.left;
    geometry.cropTop = job.crop.top;
    geometry.cropRight = job.crop.right;
    geometry.cropBottom = job.crop.bottom;
    geometry.videoAspectOption = job.videoAspectOption;
    if (profile) {
        geometry.sizeValue = profile->videoSize.curValue.toStdString();
        geometry.aspectValue = profile->aspect.curValue.toStdString();
        geometry.profileId = profile->ID;
    }
    const GeometryResult frame = ComputeOutputGeometry(geometry);

    WriteLog(0, "Start real convert output %s, target format:%d\n", EncodeFileName(outputPath).constData(),
             profile ? profile->ID : 0);

    // Stays -1 when any check below skips the encoder, so EncodeSucceeded is false and the output
    // is discarded.
    int encoderResult = -1;
    QString encodedFile = outputPath;
    // Checked in order; the first missing piece is logged and the encoder is skipped.
    if (!profile) {
        WriteLog(1, "No current profile, nothing is encoded\n");
    } else if (outputPath.isEmpty()) {
        WriteLog(1, "The title's row was not found, nothing is encoded\n");
    } else if (!output) {
        WriteLog(1, "Nothing is encoded: %s\n", claimError.toUtf8().constData());
    } else if (!frame.ok) {
        WriteLog(1, "Output geometry refused: %s\n", frame.error.c_str());
    } else {
        const EncodeTarget target = ChooseEncodeTarget(profile->format, profile->audioCodec.curValue,
                                                       output->Folder(), output->WorkPath());
        // The encoder may write a file other than the output path; that file's size decides
        // success.
        encodedFile = target.file;
        EncoderRunInput input;
        input.workFile = output->WorkFile();
        input.outputFile = target.file;
        input.audioFormatOverrides = target.audioOverrides;
        input.frameSize = frame.frameSize;
        input.pictureSize = frame.pictureSize;
        input.cropText = frame.cropText;
        input.outputWidth = frame.outputWidth;
        input.outputHeight = frame.outputHeight;
        input.chapters = ChapterMarksOfRun(job, run.range);
        input.owner = owner;
        // The encoder pulls media info, frames and sound through these and polls checkStop to end
        // early.
        input.fetchMediaInfo = [](encoder::MediaInfo& info) { return fetchMediaInfo(info); };
        input.getVideoFrame = [](encoder::VideoFrameInfo& info, const encoder::PictureDest& dest) {
            return getVideoFrame(info, dest);
        };
        input.getAudioSamples = [](void* ignored, uint8_t* dest, const encoder::AudioRequest& request) {
            return getAudioSamples(ignored, dest, request);
        };
        input.checkStop = [] { return checkStop(); };
        encoderResult = RunEncoder(job, input);
    }

    const int64_t size = FileSizeOf(encodedFile);
    if (workFile)
        RemoveFile(output->WorkFile());

    // A failed or stopped run leaves neither its unfinished file nor its claimed name.
    if (!EncodeSucceeded(encoderResult, size) || (batch && run.userStopped))
        output.reset();
    // A stopped batch row closes the progress window now; the other endings close it after
    // finishing.
    if (batch && run.userStopped)
        Send(owner, msg::CloseProgress);

    // Set and signalled before the player is stopped below, which releases a StopRun that waits.
    run.encodeDone = 1;
    SignalChange();
    if (!batch)
        WriteLog(0, "Complete convert first step\n");

    // The screen stops the run and closes the player on its own thread.
    QObject* playerOwner = owner;
    // The stop goes to the screen that owns the player when there is one, else to owner.
    if (PlayerLink* link = CurrentPlayerLink(); link && link->Owner())
        playerOwner = link->Owner();
    Post(playerOwner, msg::StopConversion);
    // Blocks this thread until the core uninstalls its link, so the player's screen must handle
    // StopConversion for the run to go on.
    WaitForNoPlayer();

    WriteLog(0, "Output file is %lld\n", static_cast<long long>(size));

    bool completed = false;
    // A user stop in a batch marks the title failed (status 1) and ends the batch.
    if (batch && run.userStopped) {
        Post(owner, msg::SetTitleStatus, 1);
        Post(owner, msg::BatchOver);
        WriteLog(0, "user stopped ripper process, so send complete message\n");
    } else {
        // The encoder's own result is reliable; a short clip may well be small.
        const bool encoded = EncodeSucceeded(encoderResult, size) && !run.sourceFailed.load();
        // A source that stopped delivering early fails the title even when the encoder finished.
        if (run.sourceFailed.load()) {
            WriteLog(1, "The disc stopped delivering before the end of the range, so this title failed\n");
        } else if (!encoded) {
            WriteLog(0, "Encoder result %d, output size %lld\n", encoderResult, static_cast<long long>(size));
            WriteLog(0, "Output file is too small so guess this ripper is failed for unknow reason, and "
                        "ripper next\n");
        }
        // A single run always takes the closing path, success or not; a failed batch row goes
        // straight on to the next title.
        if (encoded || !batch) {
            if (encoded) {
                if (batch) {
                    const QString remuxing = QStringLiteral("Remuxing %1").arg(outputPath);
                    Send(owner, msg::OpenProgress, remuxing);
                }
                run.finishingAllowed = 1;
                FinishingRun finishing;
                // Both profile and output are set here: encoded needs RunEncoder's zero result,
                // and RunEncoder is only reached with both.
                finishing.profile = &*profile;
                finishing.outputPath = output->WorkPath();
                finishing.outputFolder = output->Folder();
                finishing.outputWidth = frame.outputWidth;
                finishing.outputHeight = frame.outputHeight;
                finishing.owner = owner;
                RunFinishingSteps(finishing);
                // Nothing is reported done that is not there.
                QString error;
                // Short-circuits: an empty work file skips Publish, and a published file must then
                // have content at the final path.
                completed = FileSizeOf(output->WorkPath()) > 0 && output->Publish(error) &&
                            FileSizeOf(outputPath) > 0;
                if (!completed)
                    WriteLog(1, "The finished file %s is missing or empty%s%s\n",
                             EncodeFileName(outputPath).constData(), error.isEmpty() ? "" : ": ",
                             error.toUtf8().constData());
            }
            // Settled before the run's end is reported: a failed run leaves nothing behind.
            output.reset();
            Send(owner, msg::CloseProgress);
            run.finishingAllowed = 0;
            if (!batch) {
                Post(owner, msg::BatchOver);
                WriteLog(0, "Send complete message\n");
            } else {
                // Status 0 when the title completed, 1 when it failed, before the next title is
                // asked for.
                Post(owner, msg::SetTitleStatus, completed ? 0 : 1);
                Post(owner, msg::NextTitle, 0);
                WriteLog(0, "Send ripper next title message\n");
            }
        } else {
            Post(owner, msg::SetTitleStatus, 1);
            Post(owner, msg::NextTitle, 0);
        }
    }
    // A batch run clears its own g_bRecording; a single run's flag is cleared by StopRun.
    if (batch) {
        run.finishingAllowed = 0;
        g_bRecording = 0;
    }
}

} // namespace kvc::engine
