#include "BatchDriver.h"

#include "FileNames.h"
#include "AppMessages.h"
#include "CaptureRepair.h"
#include "EncoderLibrary.h"
#include "EndOfBatch.h"
#include "OutputFolder.h"
#include "FrameQueues.h"
#include "LogChannel.h"
#include "MessageBus.h"
#include "Notice.h"
#include "PlayerLink.h"
#include "RecordingProgress.h"
#include "RipSession.h"
#include "TitleListLoader.h"
#include "TitleListWiring.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <ctime>

namespace kvc::engine {

namespace {

constexpr int kWaitStepMs = 50;
// How long a title the disc plays at once may take to show its first picture at normal speed.
constexpr int kFirstPictureWaitMs = 2000;

void ProcessMessages() {
    QCoreApplication::processEvents();
}

// The live player's clock; nothing (or VCM_NORMAL) without a player.
void SetClockMode(int32_t mode) {
    if (PlayerLink* link = CurrentPlayerLink())
        link->SetClockMode(mode);
}

int32_t GetClockMode() {
    const PlayerLink* link = CurrentPlayerLink();
    return link ? link->GetClockMode() : VCM_NORMAL;
}

} // namespace

BatchDriver::BatchDriver(disc::TitleListEnvironment environment, PlayerPort& players, QObject* parent)
    : QObject(parent), currentProfile_(environment.currentProfile), model_(std::move(environment)),
      players_(players) {}

BatchDriver::~BatchDriver() {
    if (g_bRecording) {
        ActiveRun().userStopped = 1;
        StopRun(true);
    }
    DestroyPlayer();
    JoinRunThread();
}

void BatchDriver::LoadSource(const QString& sourcePath) {
    disc::TitleListLoadContext context;
    context.disc = &disc::ApplicationDisc();
    context.currentProfile = currentProfile_;
    disc::LoadTitleList(model_, sourcePath, context);
}

// ------------------------------------------------------------------ the player ---

bool BatchDriver::OpenDiscForPlay(const QString& path) {
    if (player_)
        DestroyPlayer();
    player_ = players_.MakePlayer(*this, this);
    if (!player_->Open(path)) {
        const QString failure = player_->OpenFailure();
        ShowNotice(failure.isEmpty() ? QStringLiteral("The opened directory is not a valid DVD source")
                                     : failure,
                   QStringLiteral("Note"));
        player_.reset();
        return false;
    }
    // Events the graph queued before the notice hook was attached raised no notice of their
    // own, and none follows until the queue has been drained once.
    player_->HandleGraphEvents();
    SetClockMode(VCM_FAST);
    g_bFastForwarding = 1;
    if (!g_bRecording)
        player_->SetVolume(0);
    ResetQueues();
    player_->StartDelivery(&OnVideoFrame, &OnAudioBlock);
    player_->Play();
    // A title jump sent before the navigator has run the disc's first-play program is lost
    // along with every event after it: let the player reach its first domain (bounded) before
    // the search starts jumping.
    DiscPlayer* player = player_.get();
    if (!WaitUntil([this, player] { return player_.get() != player || player->Link().CurrentDomain() != 0; },
                   5000, kWaitStepMs))
        WriteLog(0, "The player reported no domain after opening the disc\n");
    return true;
}

void BatchDriver::DestroyPlayer() {
    if (!player_)
        return;
    player_->StopDelivery();
    player_->Stop();
    player_.reset();
}

void BatchDriver::ClosePlayer() {
    if (!player_)
        return;
    DestroyPlayer();
    ResetQueues();
}

void BatchDriver::StopPlayback() {
    if (!player_)
        return;
    if (g_bFastForwarding) {
        g_bFastForwarding = 0;
        SetClockMode(VCM_NORMAL);
    }
    if (g_bRecording) {
        StopRun(true);
        WaitUntil([this] { return player_ == nullptr || CurrentPlayerLink() == nullptr; }, -1, kWaitStepMs);
        if (!player_)
            return;
    }
    player_->StopDelivery();
    WriteLog(0, "try to stop play\n");
    player_->Stop();
    WriteLog(0, "try to delete dvd player\n");
    player_.reset();
    WriteLog(0, "stop dvd player\n");
}

void BatchDriver::StopConversion() {
    if (!g_bRecording)
        return;
    StopRun(true);
    StopPlayback();
}

void BatchDriver::MenuStop() {
    if (searching_ || !player_)
        return;
    if (g_bRecording) {
        ActiveRun().userStopped = 1;
        StopRun(true);
        StopPlayback();
        WaitUntil([] { return CurrentPlayerLink() == nullptr; }, -1, kWaitStepMs);
        return;
    }
    DestroyPlayer();
}

void BatchDriver::RequestUserStop() {
    stopPending_ = true;
    CheckPendingStop();
}

// A stop asked for at a moment where none can take effect waits for the next such moment.
void BatchDriver::CheckPendingStop() {
    if (!stopPending_ || searching_)
        return;
    if (g_bRecording) {
        stopPending_ = false;
        MenuStop();
    } else if (ConversionRuns()) {
        // A run between its start and its recording, or finishing: stop the encode if it has
        // not ended, cancel the finishing; the batch then ends instead of going on.
        ConversionRun& run = ActiveRun();
        run.userStopped = 1;
        if (!run.encodeDone)
            run.stopRequested = 1;
        run.finishingAllowed = 0;
        stopPending_ = false;
    } else if (BatchActive()) {
        ActiveRun().userStopped = 1;
        stopPending_ = false;
        SendAppMessage(this, msg::BatchOver);
    } else {
        stopPending_ = false;
        StopPlayback();
    }
}

bool BatchDriver::PreviewTitle(int titleNumber) {
    if (player_ || searching_ || ConversionRuns() || BatchActive() || SourcePath().isEmpty())
        return false;
    g_nSearchTitle = titleNumber;
    if (!OpenDiscForPlay(SourcePath()))
        return false;
    QMetaObject::invokeMethod(this, &BatchDriver::RunTitleSearch, Qt::QueuedConnection);
    return true;
}

bool BatchDriver::PreviewPaused() const {
    return player_ && player_->Link().Paused();
}

void BatchDriver::PauseOrResume() {
    if (player_ && !searching_ && !g_bFastForwarding && !ConversionRuns())
        player_->TogglePause();
}

void BatchDriver::SeekPreview(int seconds) {
    if (!player_ || searching_ || g_bFastForwarding || ConversionRuns())
        return;
    player_->PlayTime(TimeCode::FromSeconds(std::max(seconds, 0)).Pack(), true);
}

// ------------------------------------------------------------------ the batch ---

bool BatchDriver::StartBatch() {
    if (ConversionRuns() || BatchActive())
        return false;
    if (player_)
        StopPlayback();
    const int first = model_.FirstCheckedRow();
    if (model_.RowCount() == 0 || first < 0)
        return false;
    model_.SetSelectedRow(first);
    g_nSearchTitle = model_.Row(first)->TitleNumber();
    model_.ResetAllStatus();
    ProcessMessages();
    WriteLog(0, "Begin Make convert process\n");
    batchJob_ = jobTemplate_ ? *jobTemplate_ : JobFromSettings();
    const QString folder = batchJob_.outputFolder;
    // A folder that cannot be made is the reason, not a lack of free space where it would be.
    if (const QString refused = CreateOutputFolder(folder); !refused.isEmpty()) {
        WriteLog(1, "%s\n", refused.toUtf8().constData());
        ShowNotice(refused, {}, NoticeOk, NoticeCritical);
        return false;
    }
    for (const TitleEntry& row : model_.Rows()) {
        if (row.checked && !row.destinationPath.isEmpty())
            RemoveFile(row.destinationPath);
    }
    if (CheckFreeSpace(static_cast<int>(model_.BatchSizeEstimate()), folder) != 0)
        return false;
    WriteLog(0, "Start Convert Process\n");
    if (LoadEncoderLibrary() != 0)
        WriteLog(0, "Init encoder fail.");
    finished_ = false;
    stopPending_ = false;
    ActiveRun().userStopped = 0;
    g_bBatchRip = 1;
    StartTitle();
    StartScreenSaverBlock();
    return true;
}

void BatchDriver::StartTitle() {
    if (g_bFastForwarding)
        return;
    if (player_) {
        WriteLog(0, "Close DVD Player\n");
        ClosePlayer();
    }
    const QString source = SourcePath();
    if (source.isEmpty() || g_nSearchTitle == 0)
        return;
    WriteLog(0, "Open DVD Disk and start safe search\n");
    OpenDiscForPlay(source);
    // Also after a failed open, so that the search fails at once and the batch goes on.
    QMetaObject::invokeMethod(this, &BatchDriver::RunTitleSearch, Qt::QueuedConnection);
}

void BatchDriver::RunTitleSearch() {
    searching_ = true;
    players_.SearchTitle(
        g_nSearchTitle, this, [this] { SearchSucceeded(); }, [this] { SearchFailed(); });
    searching_ = false;
    CheckPendingStop();
}

void BatchDriver::SearchSucceeded() {
    SetClockMode(VCM_NORMAL);
    WaitForTitleToPlay();
    DiscPlayer* player = player_.get();
    if (!player) {
        SearchFailed();
        return;
    }
    player->Play();
    const int row = model_.NextRow(g_nSearchTitle, 1);
    if (const std::optional<TitleEntry> entry = model_.Row(row)) {
        const ConversionJob job = JobForRow(batchJob_, *entry);
        player->SelectStreams(job.audioStream, job.subtitleStream);
    }
    ProcessMessages();
    WriteLog(0, "safe search process successful\n");
    if (g_bBatchRip)
        SendAppMessage(this, msg::StartCurrentTitle);
    else if (player_ && !g_bRecording)
        player_->SetVolume(100);
}

void BatchDriver::WaitForTitleToPlay() {
    if (players_.LastSearchPressedMenuButton()) {
        // Reached through a disc menu: the disc may still move on (a clip before the title
        // proper), so it plays about two seconds at normal speed first.
        const std::time_t start = std::time(nullptr);
        WaitUntil([start] { return std::time(nullptr) - start > 1; }, -1, kWaitStepMs);
        return;
    }
    // The disc played the title at once: it records from the first picture shown at normal
    // speed.
    if (!player_)
        return;
    const uint64_t shown = player_->PicturesShown();
    WaitUntil([this, shown] { return !player_ || player_->PicturesShown() > shown; }, kFirstPictureWaitMs,
              kWaitStepMs);
}

void BatchDriver::SearchFailed() {
    SetClockMode(VCM_NORMAL);
    SendAppMessage(this, msg::ClosePlayer);
    if (g_bBatchRip) {
        SendAppMessage(this, msg::SetTitleStatus, 1);
    } else {
        ShowNotice(
            QStringLiteral("Failed to search to Title%1, so cannot play this title. \nPlease click top-right "
                           "button switch to DVD Recorder screen and try again.")
                .arg(g_nSearchTitle.load()));
    }
    WriteLog(0, "safe search process failed, send close dvd player message!.\n");
    if (g_bBatchRip)
        SendAppMessage(this, msg::NextTitle, 0);
}

void BatchDriver::RecordTitle() {
    DiscPlayer* player = player_.get();
    if (!player || ConversionRuns() || g_bFastForwarding || player->Idle())
        return;
    if (player->Link().CurrentDomain() != static_cast<uint32_t>(kTitleDomain))
        return;
    const std::optional<TitleEntry> row = model_.Row(model_.NextRow(g_nSearchTitle, 1));
    if (!row)
        return;
    ConversionJob job = JobForRow(batchJob_, *row);
    const RowRange range =
        RowRangeFor(job.range.edited, job.range.start, job.range.end, player->Link().TitleLength());
    ConversionRun& run = ActiveRun();
    PrepareRange(run, range.start, range.end, range.endIsTitleEnd);
    // The player shows the crop the run encodes.
    if (!job.crop.IsEmpty())
        player->SetCrop(CropRect{job.crop.left, job.crop.top, job.crop.right - job.crop.left,
                                 job.crop.bottom - job.crop.top});
    lastProgressSeconds_ = -1;
    PrepareRunStart(run, job);
    // Recording starts with the jump to the range's start: the first frames decoded after it
    // reach the callbacks before the conversion thread runs, and those decoded before it are
    // told apart by their generation. A refused jump plays on from where the title is.
    run.range.firstGeneration = LastDeliveredGeneration() + 1;
    g_bRecording = 1;
    // The range is in clock seconds, the jump in title time, and a time jump lands on a VOBU that
    // may begin a little after the time asked: jump a second early and drop the frames before
    // the start one by one.
    TimeCode jumpTo = TimeCode::Unpack(range.start);
    if (jumpTo.TotalSeconds() > 0) {
        const int32_t second = TitleSecondAtOrBefore(jumpTo.TotalSeconds(), player->Link().SourceHeight());
        jumpTo = TimeCode::FromSeconds(std::max(0, second - 1));
    }
    if (!player->PlayTime(jumpTo.Pack(), true))
        run.range.firstGeneration = 0;
    BatchRowHooks hooks;
    hooks.prepareDestination = [this, title = job.title] {
        return model_.PrepareDestination(model_.NextRow(title, 1));
    };
    hooks.destinationClaimed = [this, title = job.title](const QString& path) {
        model_.SetClaimedDestination(model_.NextRow(title, 1), path);
    };
    StartRunThread(RunVariant::Batch, this, std::move(job), std::move(hooks));
}

void BatchDriver::NextTitle(int mode) {
    // The run that asked for the next title has nothing left to do but end its thread.
    JoinRunThread();
    if (ActiveRun().userStopped) {
        // A stop during finishing ends the batch rather than starting the next title.
        WriteLog(0, "user stopped ripper process, so send complete message\n");
        SendAppMessage(this, msg::BatchOver);
        return;
    }
    const int row = model_.NextRow(g_nSearchTitle, mode);
    if (row < 0) {
        WriteLog(0, "Get next title failed so stop ripper process\n");
        SendAppMessage(this, msg::BatchOver);
        return;
    }
    g_nSearchTitle = model_.Row(row)->TitleNumber();
    model_.SetSelectedRow(row);
    WriteLog(0, "Get next title successful, start ripper next title:%d\n", g_nSearchTitle.load());
    StartTitle();
}

void BatchDriver::SetTitleStatus(int failed) {
    const int title = g_nSearchTitle;
    model_.SetStatus(title, failed == 0);
    ++titlesRun_;
    if (failed != 0)
        failedTitles_.push_back(title);
    const QString reason = TakeEncodeFailure();
    if (observer_.titleDone) {
        const auto row = model_.Row(model_.NextRow(title, 1));
        observer_.titleDone(title, failed == 0, row ? row->destinationPath : QString(),
                            failed ? reason : QString());
    }
}

void BatchDriver::BatchOver() {
    if (!g_bBatchRip && finished_)
        return;
    JoinRunThread();
    FinishBatchSteps steps;
    steps.titleListEnding = [this] {
        g_bBatchRip = 0;
        SendAppMessage(this, msg::ClosePlayer);
    };
    steps.shutdownComputer = batchJob_.shutdownComputer;
    steps.outputFolder = batchJob_.outputFolder;
    steps.titlesRun = titlesRun_;
    steps.failedTitles = failedTitles_;
    FinishBatch(steps);
    finished_ = true;
    stopPending_ = false;
    if (observer_.batchOver)
        observer_.batchOver();
}

// ------------------------------------------------------------------ the player's events ---

void BatchDriver::OnTimeChanged() {
    if (!player_)
        return;
    const PlayerLink& link = player_->Link();
    const int32_t now = static_cast<int32_t>(TimeCode::Unpack(link.CurrentTime()).TotalSeconds());
    if (g_bRecording) {
        // The stop test reads this on every change, so a trimmed run ends on its second.
        ConversionRun& run = ActiveRun();
        run.range.currentSeconds = now;
        WakeWaiters();
        if (lastProgressSeconds_ < 0 || now - lastProgressSeconds_ >= kProgressStepSeconds) {
            lastProgressSeconds_ = now;
            const RecordingProgress progress = MeasureRecording(run, now, ProcessTicks());
            if (observer_.progress)
                observer_.progress(g_nSearchTitle, progress.fraction, progress.elapsed, progress.total,
                                   progress.text);
        }
    }
    if (observer_.timeChanged)
        observer_.timeChanged(now, TimeCode::Unpack(link.TitleLength()).TotalSeconds());
    // A fast forward to the main movie (not a title search) ends in the wanted title.
    if (g_bFastForwarding && !searching_ && GetClockMode() == VCM_FAST &&
        link.CurrentDomain() == static_cast<uint32_t>(kTitleDomain) &&
        link.CurrentTitle() == static_cast<uint32_t>(g_nSearchTitle.load())) {
        g_bFastForwarding = 0;
        SetClockMode(VCM_NORMAL);
    }
}

void BatchDriver::OnDomainChange(uint32_t domain) {
    lastDomain_ = domain;
    if (player_)
        player_->FitVideo();
}

void BatchDriver::OnTitleChange(uint32_t) {
    if (player_)
        player_->FitVideo();
}

// ------------------------------------------------------------------ messages ---

bool BatchDriver::event(QEvent* e) {
    if (e->type() != AppMessageEvent::eventType())
        return QObject::event(e);
    auto* m = static_cast<AppMessageEvent*>(e);
    const int title = g_nSearchTitle;
    switch (m->message) {
    case msg::StopConversion:
        StopConversion();
        break;
    case msg::BatchOver:
        BatchOver();
        break;
    case msg::OpenProgress:
        if (observer_.progressOpened && std::holds_alternative<QString>(m->payload))
            observer_.progressOpened(title, m->Text());
        break;
    case msg::CloseProgress:
        if (observer_.progressClosed)
            observer_.progressClosed();
        break;
    case msg::FinishingProgress:
        if (observer_.finishing)
            observer_.finishing(title, m->Number());
        break;
    case msg::StartCurrentTitle:
        RecordTitle();
        break;
    case msg::NextTitle:
        NextTitle(m->Number());
        break;
    case msg::CancelRecordQuery:
        if (ShowNotice(QStringLiteral("Are you sure to cancel record?"), QStringLiteral("Query"), NoticeYesNo,
                       NoticeQuestion) == AnswerYes) {
            MenuStop();
            m->result = 0;
        } else {
            m->result = 1;
        }
        break;
    case msg::DiscErrorStop:
        MenuStop();
        break;
    case msg::ClosePlayer:
        ClosePlayer();
        break;
    case msg::CancelRemuxQuery:
        if (ActiveRun().finishingAllowed &&
            ShowNotice(QStringLiteral("Are you sure to cancel remux?"), QStringLiteral("Query"), NoticeYesNo,
                       NoticeQuestion) == AnswerYes) {
            ActiveRun().finishingAllowed = 0;
            ActiveRun().userStopped = 1;
        }
        break;
    case msg::SetTitleStatus:
        SetTitleStatus(m->Number());
        break;
    case msg::ShowLoading:
    case msg::CloseLoading:
        if (observer_.loading)
            observer_.loading(m->message == msg::ShowLoading);
        break;
    case msg::GraphNotify:
        if (player_)
            player_->HandleGraphEvents();
        break;
    default:
        break;
    }
    CheckPendingStop();
    return true;
}

} // namespace kvc::engine
