#include "RipSession.h"

#include "AppMessages.h"
#include "AppPaths.h"
#include "AppSettings.h"
#include "CaptureRepair.h"
#include "EncoderLibrary.h"
#include "EndOfBatch.h"
#include "EngineWait.h"
#include "FinishingSteps.h"
#include "FrameQueues.h"
#include "LogChannel.h"
#include "MessageBus.h"
#include "OutputGeometry.h"
#include "PlayerLink.h"
#include "ProfileCatalogue.h"
#include "RunFlags.h"
#include "StreamProbe.h"
#include "TitleListRules.h"
#include "Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <climits>
#include <pthread.h>

namespace kvc::engine {

namespace {

RipSession g_session;

std::mutex g_threadMutex; // guards g_runThread
std::thread g_runThread;
std::atomic<bool> g_threadBusy{false};

constexpr int kWaitStepMs = 50;
constexpr int kWorkFileBytes = 2048;

QString WorkFilePath() {
    return ExecutableFolder() + QStringLiteral("kv.drp");
}

bool CreateWorkFile() {
    QFile file(WorkFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray zeros(kWorkFileBytes, '\0');
    return file.write(zeros) == zeros.size();
}

int64_t FileSize(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile() ? info.size() : 0;
}

QString FolderOf(const QString& path) {
    QString folder = QFileInfo(path).absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

void Send(QObject* owner, int message, AppPayload payload = {}) {
    SendAppMessage(owner, message, std::move(payload));
}

void Post(QObject* owner, int message, AppPayload payload = {}) {
    PostAppMessage(owner, message, std::move(payload));
}

// Waits on the conversion thread, which has no event loop of its own: plain sleeps.
void WaitForNoPlayer() {
    while (CurrentPlayerLink() != nullptr)
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
}

} // namespace

// ------------------------------------------------------------------ time codes ---

TimeCode TimeCode::Unpack(uint32_t packed) {
    return TimeCode{static_cast<int>(packed & 0xFF), static_cast<int>(packed >> 8 & 0xFF),
                    static_cast<int>(packed >> 16 & 0xFF), static_cast<int>(packed >> 24 & 0xFF)};
}

TimeCode TimeCode::FromSeconds(int seconds, int frames) {
    seconds = std::max(seconds, 0);
    return TimeCode{seconds / 3600, seconds / 60 % 60, seconds % 60, frames};
}

uint32_t TimeCode::Pack() const {
    return static_cast<uint32_t>(hours & 0xFF) | static_cast<uint32_t>(minutes & 0xFF) << 8 |
           static_cast<uint32_t>(seconds & 0xFF) << 16 | static_cast<uint32_t>(frames & 0xFF) << 24;
}

// ------------------------------------------------------------------ the record ---

RipSession& TheRipSession() {
    return g_session;
}

int64_t ProcessTicks() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void PrepareRange(uint32_t start, uint32_t end, bool endIsTitleEnd) {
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
    g_session.startTicks = ProcessTicks();
    const int32_t startSeconds = s.TotalSeconds();
    const int32_t stopSeconds = e.TotalSeconds();
    g_session.stopSeconds = stopSeconds;
    g_session.toTitleEnd = endIsTitleEnd;
    g_runRange.startSeconds = startSeconds;
    // A run to the title's end is ended by the title's end itself (title or domain change), not
    // by the whole second before it, which would cut the title's last fraction of a second.
    g_runRange.stopSeconds = endIsTitleEnd ? INT32_MAX : stopSeconds;
    g_runRange.durationSeconds = stopSeconds - startSeconds;
    g_runRange.currentSeconds = startSeconds;
}

RowRange RowRangeFor(bool rangeEdited, double selectedStart, double selectedEnd, uint32_t titleLength) {
    RowRange range;
    if (!rangeEdited) {
        range.start = TimeCode{0, 0, 0, 1}.Pack();
        range.end = titleLength;
        range.endIsTitleEnd = true;
        return range;
    }
    const int lengthSeconds = TimeCode::Unpack(titleLength).TotalSeconds();
    const int startSeconds = static_cast<int>(selectedStart);
    const int endSeconds = static_cast<int>(selectedEnd);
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

// ------------------------------------------------------------------ starters and stop ---

void PrepareRunStart() {
    if (PlayerLink* link = CurrentPlayerLink()) {
        g_runRange.startTitle = static_cast<int32_t>(link->CurrentTitle());
        g_runRange.startDomain = static_cast<int32_t>(link->CurrentDomain());
    }
    if (PlayerLink* link = CurrentPlayerLink(); link && link->Paused()) {
        link->Play();
        link->SetClockMode(VCM_NORMAL);
    }
    ResetQueues();
    g_runRange.firstGeneration = 0;
    stopRequested = 0;
    userStopped = 0;
}

bool StartSingleRun(QObject* owner, const QString& outputFolder, const QString& fileName) {
    PlayerLink* link = CurrentPlayerLink();
    if (!link)
        return false;
    QDir().mkpath(outputFolder);
    const QString path = kvc::disc::MakeUniqueName(outputFolder + fileName);
    QFile::remove(path);
    if (CheckFreeSpace(static_cast<int>(EstimateOutputSize()), path) != 0)
        return false;
    {
        std::lock_guard lock(g_session.mutex);
        g_session.ownerScreen = owner;
        g_session.outputPath = path;
    }
    PrepareRange(link->CurrentTime(), link->TitleLength(), true);
    const CropRect crop = link->Crop();
    g_session.crop[0] = crop.x;
    g_session.crop[1] = crop.y;
    g_session.crop[2] = crop.width;
    g_session.crop[3] = crop.height;
    PrepareRunStart();
    g_bRecording = 1;
    if (LoadEncoderLibrary() != 0)
        WriteLog(0, "Init encoder fail.");
    StartScreenSaverBlock();
    StartRunThread(RunVariant::Single, owner);
    return true;
}

void StopRun(bool titleList) {
    if (!g_bRecording)
        return;
    if (titleList)
        WriteLog(0, "Src list window try to stop convert\n");
    stopRequested = 1;
    WaitUntil([] { return encodeDone.load() != 0; }, -1, kWaitStepMs);
    if (titleList)
        WriteLog(0, "DVD player window stop convert\n");
    if (PlayerLink* link = CurrentPlayerLink())
        link->SetClockMode(VCM_NORMAL);
    g_bRecording = 0;
}

bool ConversionRuns() {
    return g_bRecording.load() != 0 || g_threadBusy.load();
}

bool EncodeSucceeded(int encoderResult, int64_t encodedSize) {
    return encoderResult == 0 && encodedSize > 0;
}

// ------------------------------------------------------------------ the run thread ---

void StartRunThread(RunVariant variant, QObject* owner, BatchRowHooks hooks) {
    std::lock_guard lock(g_threadMutex);
    if (g_runThread.joinable())
        g_runThread.join();
    g_threadBusy = true;
    QPointer<QObject> target(owner);
    g_runThread = std::thread([variant, target, hooks = std::move(hooks)] {
        pthread_setname_np(pthread_self(), "Conversion");
        RunConversion(variant, target.data(), hooks);
        g_threadBusy = false;
    });
}

bool RunThreadBusy() {
    return g_threadBusy.load();
}

void JoinRunThread() {
    WaitUntil([] { return !g_threadBusy.load(); }, -1, 10);
    std::lock_guard lock(g_threadMutex);
    if (g_runThread.joinable())
        g_runThread.join();
}

void RunConversion(RunVariant variant, QObject* owner, const BatchRowHooks& hooks) {
    const bool batch = variant == RunVariant::Batch;
    // 1.
    encodeDone = 0;
    finishingAllowed = 0;
    if (batch) {
        g_bRecording = 1;
        const QString destination = hooks.prepareDestination ? hooks.prepareDestination() : QString();
        g_session.SetOutputPath(destination);
    }
    const QString outputPath = g_session.OutputPath();

    // 2.
    const QString converting = QStringLiteral("Converting %1").arg(outputPath);
    Send(owner, msg::OpenProgress, converting);

    // 3.
    const bool workFile = CreateWorkFile();

    // 4.
    const std::optional<AVOutputProfile> profile = g_profileCatalogue.CurrentProfileCopy();

    // 5.
    GeometryInput geometry;
    if (PlayerLink* link = CurrentPlayerLink()) {
        geometry.displayAspect =
            link->AspectY() ? static_cast<float>(link->AspectX()) / static_cast<float>(link->AspectY())
                            : 0.0f;
        geometry.sourceWidth = static_cast<int32_t>(link->SourceWidth());
        geometry.sourceHeight = static_cast<int32_t>(link->SourceHeight());
    }
    const int32_t cx = g_session.crop[0], cy = g_session.crop[1], cw = g_session.crop[2],
                  ch = g_session.crop[3];
    geometry.crop = cx != 0 || cy != 0 || cw != 0 || ch != 0;
    geometry.cropLeft = cx;
    geometry.cropTop = cy;
    geometry.cropRight = cx + cw;
    geometry.cropBottom = cy + ch;
    geometry.videoAspectOption = g_settings.videoAspectOption;
    if (profile) {
        geometry.sizeValue = profile->videoSize.curValue.toStdString();
        geometry.aspectValue = profile->aspect.curValue.toStdString();
        geometry.profileId = profile->ID;
    }
    const GeometryResult frame = ComputeOutputGeometry(geometry);
    g_session.outputWidth = frame.outputWidth;
    g_session.outputHeight = frame.outputHeight;

    // 6.
    WriteLog(0, "Start real convert output %s, target format:%d\n", outputPath.toUtf8().constData(),
             profile ? profile->ID : 0);

    // 7.
    int encoderResult = -1;
    QString encodedFile = outputPath;
    if (!profile) {
        WriteLog(1, "No current profile, nothing is encoded\n");
    } else if (outputPath.isEmpty()) {
        WriteLog(1, "The title's row was not found, nothing is encoded\n");
    } else if (!frame.ok) {
        WriteLog(1, "Output geometry refused: %s\n", frame.error.c_str());
    } else {
        const EncodeTarget target = ChooseEncodeTarget(profile->format, profile->audioCodec.curValue,
                                                       FolderOf(outputPath), outputPath);
        encodedFile = target.file;
        EncoderRunInput input;
        input.workFile = WorkFilePath();
        input.outputFile = target.file;
        input.audioFormatOverrides = target.audioOverrides;
        input.frameSize = frame.frameSize;
        input.pictureSize = frame.pictureSize;
        input.cropText = frame.cropText;
        input.outputWidth = frame.outputWidth;
        input.outputHeight = frame.outputHeight;
        input.owner = owner;
        input.fetchMediaInfo = [](encoder::MediaInfo& info) { return fetchMediaInfo(info); };
        input.getVideoFrame = [](encoder::VideoFrameInfo& info, uint8_t* dest) {
            return getVideoFrame(info, dest);
        };
        input.getAudioSamples = [](void* ignored, uint8_t* dest, const encoder::AudioRequest& request) {
            return getAudioSamples(ignored, dest, request);
        };
        input.checkStop = [] { return checkStop(); };
        encoderResult = RunEncoder(*profile, input);
    }

    // 8.
    const int64_t size = FileSize(encodedFile);
    if (workFile)
        QFile::remove(WorkFilePath());

    // 9.
    if (batch && userStopped) {
        QFile::remove(encodedFile);
        Send(owner, msg::CloseProgress);
    }

    // 10.
    encodeDone = 1;
    if (!batch)
        WriteLog(0, "Complete convert first step\n");

    // 11. The screen stops the run and closes the player on its own thread.
    QObject* playerOwner = owner;
    if (PlayerLink* link = CurrentPlayerLink(); link && link->Owner())
        playerOwner = link->Owner();
    Post(playerOwner, msg::StopConversion);
    WaitForNoPlayer();

    // 12.
    WriteLog(0, "Output file is %lld\n", static_cast<long long>(size));

    bool completed = false;
    // 13.
    if (batch && userStopped) {
        Post(owner, msg::SetTitleStatus, 1);
        Post(owner, msg::BatchOver);
        WriteLog(0, "user stopped ripper process, so send complete message\n");
    } else {
        // 14. The encoder's own result is reliable; a short clip may well be small.
        const bool encoded = EncodeSucceeded(encoderResult, size);
        if (!encoded) {
            WriteLog(0, "Encoder result %d, output size %lld\n", encoderResult, static_cast<long long>(size));
            WriteLog(0, "Output file is too small so guess this ripper is failed for unknow reason, and "
                        "ripper next\n");
        }
        if (encoded || !batch) {
            if (encoded) {
                // 15.
                if (batch) {
                    const QString remuxing = QStringLiteral("Remuxing %1").arg(outputPath);
                    Send(owner, msg::OpenProgress, remuxing);
                }
                finishingAllowed = 1;
                FinishingRun run;
                run.profile = &*profile;
                run.outputPath = outputPath;
                run.outputFolder = FolderOf(outputPath);
                run.outputWidth = frame.outputWidth;
                run.outputHeight = frame.outputHeight;
                run.owner = owner;
                RunFinishingSteps(run);
                // Nothing is reported done that is not there.
                const int64_t finalSize = FileSize(outputPath);
                completed = finalSize > 0;
                if (!completed)
                    WriteLog(1, "The finished file %s is missing or empty\n",
                             outputPath.toUtf8().constData());
            }
            // 16.
            Send(owner, msg::CloseProgress);
            finishingAllowed = 0;
            if (!batch) {
                Post(owner, msg::BatchOver);
                WriteLog(0, "Send complete message\n");
            } else {
                Post(owner, msg::SetTitleStatus, completed ? 0 : 1);
                Post(owner, msg::NextTitle, 0);
                WriteLog(0, "Send ripper next title message\n");
            }
        } else {
            Post(owner, msg::SetTitleStatus, 1);
            Post(owner, msg::NextTitle, 0);
        }
    }
    // 17.
    if (batch) {
        finishingAllowed = 0;
        g_bRecording = 0;
    }
}

} // namespace kvc::engine
