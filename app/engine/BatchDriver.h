#pragma once
// The title list's batch without any widget: it owns the title list model and a player made by
// the front end's PlayerPort, receives the engine's application messages as a QObject, and
// converts the checked rows one after another: open the disc, search the row's title, record
// it, go on with the next checked row, end the batch. The title list screen delegates to it;
// the command line drives it alone.
#include "ConversionJob.h"
#include "PlayerLink.h"
#include "SharedFlags.h"
#include "TitleListModel.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kvc::engine {

// What a front end sees of the batch. Every call comes on the driver's thread.
struct BatchObserver {
    // A title's run opened its progress window (OpenProgress): "Converting ..." or "Remuxing ...".
    std::function<void(int titleNumber, const QString& caption)> progressOpened;
    // Recording progress of the current title: fraction 0..1, elapsed and estimated total
    // seconds, and the progress text.
    std::function<void(int titleNumber, double fraction, double elapsed, double total, const QString& text)>
        progress;
    // Finishing progress in percent (FinishingProgress).
    std::function<void(int titleNumber, int percent)> finishing;
    std::function<void()> progressClosed;
    // A row's status became "Completed" or "Failed" (SetTitleStatus); reason says why a title
    // failed when the encoder told (a failed write names the file and the system's reason).
    std::function<void(int titleNumber, bool completed, const QString& destination, const QString& reason)>
        titleDone;
    // The batch is over (after the end-of-batch handling).
    std::function<void()> batchOver;
    // The live player's time changed: whole seconds into the title and the title's length.
    std::function<void(int seconds, int lengthSeconds)> timeChanged;
    // The title search shows (true) or closes (false) its loading notice.
    std::function<void(bool shown)> loading;
};

class BatchDriver : public QObject, public DiscPlayerEvents {
    Q_OBJECT
public:
    // players: makes the players and runs the title search; it outlives the driver.
    BatchDriver(disc::TitleListEnvironment environment, PlayerPort& players, QObject* parent = nullptr);
    ~BatchDriver() override;

    disc::TitleListModel& Model() { return model_; }
    void SetObserver(BatchObserver observer) { observer_ = std::move(observer); }

    // The job every checked row's run starts from; without one a batch takes the settings and
    // the catalogue's current profile as it starts.
    void SetJobTemplate(ConversionJob job) { jobTemplate_ = std::move(job); }

    // Lists the source's titles on the calling thread (the screen uses its loader instead), the
    // sizes estimated with the environment's profile.
    void LoadSource(const QString& sourcePath);
    // The source of the listed titles (the model's).
    QString SourcePath() const { return model_.SourcePath(); }

    // The title list's Start: false when nothing was started (a batch or conversion runs, no row
    // is checked, or the free-space question was declined).
    bool StartBatch();
    bool BatchActive() const { return g_bBatchRip.load() != 0; }
    // The DVD menu's Stop (also CancelRecordQuery answered Yes, and DiscErrorStop): the user's stop.
    void MenuStop();
    // The stop button.
    void StopPlayback();
    // The user asks to stop whatever runs now, at the first point where a stop is possible
    // (a title search is not interrupted; the stop follows as soon as it ends).
    void RequestUserStop();

    // The preview: opens the disc and brings it to the title, which then plays with sound; false
    // when a batch, a conversion or a player runs, or the disc does not open.
    bool PreviewTitle(int titleNumber);
    bool PlayerLive() const { return player_ != nullptr; }
    bool Searching() const { return searching_; }
    bool PreviewPaused() const;
    // Pauses a playing preview or plays a paused one; nothing during a search or a conversion.
    void PauseOrResume();
    // Plays the preview from seconds into its title; nothing during a search or a conversion.
    void SeekPreview(int seconds);

    // Whether the end-of-batch handling has run since the last StartBatch.
    bool Finished() const { return finished_; }

    // DiscPlayerEvents
    void OnTimeChanged() override;
    void OnDomainChange(uint32_t domain) override;
    void OnTitleChange(uint32_t title) override;

protected:
    bool event(QEvent* event) override;

private:
    bool OpenDiscForPlay(const QString& path);
    void StartTitle();
    void RunTitleSearch();
    void SearchSucceeded();
    void WaitForTitleToPlay();
    void SearchFailed();
    // The handlers of the messages of the same names; RecordTitle handles StartCurrentTitle.
    void RecordTitle();
    void NextTitle(int mode);
    void BatchOver();
    void ClosePlayer();
    void SetTitleStatus(int failed);
    void StopConversion();
    void DestroyPlayer();
    void CheckPendingStop();

    disc::ProfileSource currentProfile_;
    disc::TitleListModel model_;
    std::optional<ConversionJob> jobTemplate_;
    ConversionJob batchJob_; // the template of the batch that runs
    BatchObserver observer_;
    PlayerPort& players_;
    std::unique_ptr<DiscPlayer> player_;
    bool searching_ = false;
    bool finished_ = false;
    bool stopPending_ = false;
    uint32_t lastDomain_ = 0;
    int32_t lastProgressSeconds_ = -1;
    // The titles of the running batch that got a status, and those of them that failed.
    int titlesRun_ = 0;
    std::vector<int> failedTitles_;
};

} // namespace kvc::engine
