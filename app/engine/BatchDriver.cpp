#include "BatchDriver.h"

#include "AppMessages.h"
#include "CaptureRepair.h"
#include "DvdMpcCore.h"
#include "EncoderLibrary.h"
#include "EndOfBatch.h"
#include "FrameQueues.h"
#include "LogChannel.h"
#include "MessageBus.h"
#include "NamedEvent.h"
#include "Notice.h"
#include "RipSession.h"
#include "SafeSearch.h"
#include "TitleListLoader.h"
#include "TitleListWiring.h"
#include "VideoHostWidget.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <ctime>

namespace kvc::engine {

namespace {

constexpr int kWaitStepMs = 50;

QString Hms(double seconds) {
    const int s = seconds > 0.0 ? static_cast<int>(seconds) : 0;
    return QString::asprintf("%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
}

void ProcessMessages() {
    QCoreApplication::processEvents();
}

} // namespace

BatchDriver::BatchDriver(TitleListEnvironment environment, QObject* parent)
    : QObject(parent), currentProfile_(environment.currentProfile), model_(std::move(environment)),
      searchEvent_(kvc::CreateNamedEvent(QStringLiteral("DVD SafeSearch"))) {}

BatchDriver::~BatchDriver() {
    if (g_bRecording) {
        ActiveRun().userStopped = 1;
        StopRun(true);
    }
    DestroyCore();
    JoinRunThread();
}

void BatchDriver::LoadSource(const QString& sourcePath) {
    sourcePath_ = sourcePath;
    TitleListLoadContext context;
    context.disc = &ApplicationDisc();
    context.currentProfile = currentProfile_;
    LoadTitleList(model_, sourcePath, context);
}

// ------------------------------------------------------------------ the player ---

bool BatchDriver::OpenDiscForPlay(const QString& path) {
    if (core_)
        DestroyCore();
    if (!host_) {
        host_ = std::make_unique<CVideoHostWidget>();
        host_->installEventFilter(this);
    }
    core_ = std::make_unique<CDvdMpcCore>(this, host_.get(), this);
    g_pDvdCore = core_.get();
    core_->m_szPath = path.left(259);
    bool opened = core_->OpenMedia();
    if (!opened)
        core_->CloseMedia();
    opened = opened && core_->AttachVideoWindow() && core_->SetDvdOptions();
    if (!opened) {
        ShowNotice(QStringLiteral("The opened directory is not a valid DVD source"), QStringLiteral("Note"));
        core_.reset();
        g_pDvdCore = nullptr;
        return false;
    }
    // Events the graph queued before the notice hook was attached raised no notice of their
    // own, and none follows until the queue has been drained once.
    core_->HandleGraphEvents();
    SetClockMode(VCM_FAST);
    g_bFastForwarding = 1;
    if (!g_bRecording)
        core_->SetVolume(0);
    ResetQueues();
    core_->PlayMedia(&OnVideoFrame, &OnAudioBlock, nullptr);
    core_->Play();
    // A title jump sent before the navigator has run the disc's first-play program is lost
    // along with every event after it: let the player reach its first domain (bounded) before
    // the search starts jumping.
    CDvdMpcCore* core = core_.get();
    if (!WaitUntil([this, core] { return core_.get() != core || core->m_ulCurDomain.load() != 0; }, 5000, 10))
        WriteLog(0, "The player reported no domain after opening the disc\n");
    return true;
}

void BatchDriver::DestroyCore() {
    if (!core_)
        return;
    core_->StopMedia();
    core_->Stop();
    core_.reset();
    g_pDvdCore = nullptr;
}

void BatchDriver::ClosePlayer() {
    if (!core_)
        return;
    DestroyCore();
    ResetQueues();
}

void BatchDriver::StopPlayback() {
    if (!core_)
        return;
    if (g_bFastForwarding) {
        g_bFastForwarding = 0;
        SetClockMode(VCM_NORMAL);
    }
    if (g_bRecording) {
        StopRun(true);
        WaitUntil([this] { return core_ == nullptr || g_pDvdCore == nullptr; }, -1, kWaitStepMs);
        if (!core_)
            return;
    }
    core_->StopMedia();
    WriteLog(0, "try to stop play\n");
    core_->Stop();
    WriteLog(0, "try to delete dvd player\n");
    core_.reset();
    g_pDvdCore = nullptr;
    WriteLog(0, "stop dvd player\n");
}

void BatchDriver::StopConversion() {
    if (!g_bRecording)
        return;
    StopRun(true);
    StopPlayback();
}

void BatchDriver::MenuStop() {
    if (searching_ || !core_)
        return;
    if (g_bRecording) {
        ActiveRun().userStopped = 1;
        StopRun(true);
        StopPlayback();
        WaitUntil([] { return g_pDvdCore == nullptr; }, -1, kWaitStepMs);
        return;
    }
    DestroyCore();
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

// ------------------------------------------------------------------ the batch ---

bool BatchDriver::StartBatch() {
    if (ConversionRuns() || BatchActive())
        return false;
    if (core_)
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
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    for (const TitleEntry& row : model_.Rows()) {
        if (row.checked && !row.destinationPath.isEmpty())
            QFile::remove(row.destinationPath);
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
    if (core_) {
        WriteLog(0, "Close DVD Player\n");
        ClosePlayer();
    }
    if (sourcePath_.isEmpty() || g_nSearchTitle == 0)
        return;
    WriteLog(0, "Open DVD Disk and start safe search\n");
    OpenDiscForPlay(sourcePath_);
    // Also after a failed open, so that the search fails at once and the batch goes on.
    QMetaObject::invokeMethod(this, &BatchDriver::RunTitleSearch, Qt::QueuedConnection);
}

void BatchDriver::RunTitleSearch() {
    SafeSearchOptions options;
    options.target = g_nSearchTitle;
    options.screen = this;
    options.searchEvent = searchEvent_.get();
    options.titleListStyle = true;
    options.onSuccess = [this] { SearchSucceeded(); };
    options.onFailure = [this] { SearchFailed(); };
    searching_ = true;
    SafeSearch(options);
    searching_ = false;
    CheckPendingStop();
}

void BatchDriver::SearchSucceeded() {
    SetClockMode(VCM_NORMAL);
    const std::time_t start = std::time(nullptr);
    WaitUntil([start] { return std::time(nullptr) - start > 1; }, -1, kWaitStepMs);
    CDvdMpcCore* core = core_.get();
    if (!core) {
        SearchFailed();
        return;
    }
    core->Play();
    const int row = model_.NextRow(g_nSearchTitle, 1);
    if (const std::optional<TitleEntry> entry = model_.Row(row); entry && core->m_pDvdControl) {
        const ConversionJob job = JobForRow(batchJob_, *entry);
        if (job.audioStream >= 0)
            core->m_pDvdControl->SelectAudioStream(static_cast<uint32_t>(job.audioStream), 0);
        core->RefreshAudioFields();
        if (job.subtitleStream >= 0) {
            core->m_pDvdControl->SelectSubpictureStream(static_cast<uint32_t>(job.subtitleStream), 0);
            core->m_pDvdControl->SetSubpictureState(true, 0);
        } else {
            core->m_pDvdControl->SetSubpictureState(false, 0);
        }
        core->RefreshSubpictureFields();
    }
    ProcessMessages();
    WriteLog(0, "safe search process successful\n");
    if (g_bBatchRip)
        SendAppMessage(this, msg::StartCurrentTitle);
    else if (core_ && !g_bRecording)
        core_->SetVolume(100);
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
    CDvdMpcCore* core = core_.get();
    if (!core || ConversionRuns() || g_bFastForwarding || core->m_state == MLS_LOADED)
        return;
    if (core->m_ulCurDomain != static_cast<uint32_t>(kTitleDomain))
        return;
    const std::optional<TitleEntry> row = model_.Row(model_.NextRow(g_nSearchTitle, 1));
    if (!row)
        return;
    ConversionJob job = JobForRow(batchJob_, *row);
    const RowRange range =
        RowRangeFor(job.range.edited, job.range.start, job.range.end, core->m_tcTitleLength);
    ConversionRun& run = ActiveRun();
    PrepareRange(run, range.start, range.end, range.endIsTitleEnd);
    // The player shows the crop the run encodes.
    if (!job.crop.IsEmpty())
        core->m_rcCrop = CropRect{job.crop.left, job.crop.top, job.crop.right - job.crop.left,
                                  job.crop.bottom - job.crop.top};
    lastProgressSeconds_ = -1;
    PrepareRunStart(run, job);
    // Recording starts with the jump to the range's start: the first frames decoded after it
    // reach the callbacks before the conversion thread runs, and those decoded before it are
    // told apart by their generation. A refused jump plays on from where the title is.
    run.range.firstGeneration = LastDeliveredGeneration() + 1;
    g_bRecording = 1;
    if (!core->PlayTime(range.start, true))
        run.range.firstGeneration = 0;
    BatchRowHooks hooks;
    hooks.prepareDestination = [this, title = job.title] {
        return model_.PrepareDestination(model_.NextRow(title, 1));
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
    if (observer_.titleDone) {
        const auto row = model_.Row(model_.NextRow(title, 1));
        observer_.titleDone(title, failed == 0, row ? row->destinationPath : QString());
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
    FinishBatch(steps);
    finished_ = true;
    stopPending_ = false;
    if (observer_.batchOver)
        observer_.batchOver();
}

// ------------------------------------------------------------------ the player's events ---

void BatchDriver::OnTimeChanged() {
    CDvdMpcCore* core = core_.get();
    if (!core)
        return;
    const int32_t now = static_cast<int32_t>(TimeCode::Unpack(core->m_tcCurTime).TotalSeconds());
    if (g_bRecording) {
        // The stop test reads this on every change, so a trimmed run ends on its second.
        ConversionRun& run = ActiveRun();
        run.range.currentSeconds = now;
        if (lastProgressSeconds_ < 0 || now - lastProgressSeconds_ >= 5) {
            lastProgressSeconds_ = now;
            const double length = run.range.durationSeconds.load();
            const double fraction =
                length > 0 ? std::clamp((now - run.range.startSeconds.load()) / length, 0.0, 1.0) : 0.0;
            const double elapsed = (ProcessTicks() - run.startTicks.load()) / 1000.0;
            const double total = fraction > 0.0 ? elapsed / fraction : 0.0;
            QString text = QStringLiteral("Total time: %1; ").arg(Hms(total));
            text = QStringLiteral("%1Elapsed Time: %2; ").arg(text, Hms(elapsed));
            text = QString::asprintf("%s Finished %.2f%%;", text.toUtf8().constData(), fraction * 100.0);
            if (observer_.progress)
                observer_.progress(g_nSearchTitle, fraction, elapsed, total, text);
        }
    }
    // A fast forward to the main movie (not a title search) ends in the wanted title.
    if (g_bFastForwarding && !searching_ && GetClockMode() == VCM_FAST &&
        core->m_ulCurDomain == static_cast<uint32_t>(kTitleDomain) &&
        core->m_ulCurTitle == static_cast<uint32_t>(g_nSearchTitle.load())) {
        g_bFastForwarding = 0;
        SetClockMode(VCM_NORMAL);
    }
}

void BatchDriver::OnDomainChange(uint32_t domain) {
    lastDomain_ = domain;
    SignalSearchEvent(searchEvent_.get());
    if (core_)
        core_->FitVideoWindow();
}

void BatchDriver::OnTitleChange(uint32_t) {
    SignalSearchEvent(searchEvent_.get());
    if (core_)
        core_->FitVideoWindow();
}

// ------------------------------------------------------------------ messages ---

// The graph's notices reach the host window; the driver drains them itself so that its core
// handles them whatever the window does with its events.
bool BatchDriver::eventFilter(QObject* watched, QEvent* e) {
    if (watched == host_.get() && e->type() == AppMessageEvent::eventType() &&
        static_cast<AppMessageEvent*>(e)->message == msg::GraphNotify) {
        if (core_)
            core_->HandleGraphEvents();
        return true;
    }
    return QObject::eventFilter(watched, e);
}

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
        if (observer_.progressOpened && m->wParam)
            observer_.progressOpened(title, *reinterpret_cast<const QString*>(m->wParam));
        break;
    case msg::CloseProgress:
        if (observer_.progressClosed)
            observer_.progressClosed();
        break;
    case msg::FinishingProgress:
        if (observer_.finishing)
            observer_.finishing(title, static_cast<int>(m->wParam));
        break;
    case msg::StartCurrentTitle:
        RecordTitle();
        break;
    case msg::NextTitle:
        NextTitle(static_cast<int>(m->wParam));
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
        SetTitleStatus(static_cast<int>(m->wParam));
        break;
    case msg::GraphNotify:
        if (core_)
            core_->HandleGraphEvents();
        break;
    default:
        break;
    }
    CheckPendingStop();
    return true;
}

} // namespace kvc::engine
