#pragma once
// The player screen: plays a DVD with its menus in the video frame, with transport buttons,
// position and volume sliders, the DVD pop-up menu, the crop dialog, and recording from the
// present position to the end of the title. It is its player core's callback.
#include "DvdMpcCallback.h"
#include "MainScreen.h"
#include "PlayerScreenRules.h"

#include <QPointer>

#include <memory>

class CDialogInputSizeSetting;
class CDvdMpcCore;
class CVideoHostWidget;
class QLabel;
class QMenu;
class QSlider;
class QStackedWidget;
class QToolButton;

class CDialogDVDPlayer : public kvc::CMainScreen, public IDvdMpcCallback {
    Q_OBJECT
public:
    explicit CDialogDVDPlayer(QWidget* parent = nullptr);
    ~CDialogDVDPlayer() override;

    // Opens the disc folder, VIDEO_TS folder, ISO image or drive and plays it: from its first play
    // (the disc's menus), or hurrying to the main movie when "Fast Forward to Main Movie" is on.
    void OpenSource(const QString& path) override;
    // Stop: ends a recording (as the user's stop) or a fast forward, then closes the disc.
    void StopPlayer();
    // Kept for callers that close the disc: the same as StopPlayer.
    void ClosePlayer() { StopPlayer(); }
    bool Playing() const;

    // The commands of the buttons, keys and the DVD menu; each does nothing where the present
    // state does not allow it.
    void PlayPause();
    void NextChapter();
    void PreviousChapter();
    void ToggleMute();
    void OpenCropDialog();
    // Start now: records from the present position to the end of the title.
    void StartRecording();
    void ToggleFullScreen();
    // The DVD pop-up menu, filled from the core; shown at the mouse unless only built (tests).
    QMenu* BuildDiscMenu();
    void ShowDiscMenu();

    CDialogInputSizeSetting* CropDialog() const;
    QString StateText() const;
    QString TimeText() const;

    // IDvdMpcCallback
    void OnTimeChanged() override;
    void OnProhibited() override;
    void OnVideoWindowClose() override {}
    void OnContextMenu() override;
    void OnDomainChange(uint32_t domain) override;
    void OnTitleChange(uint32_t title) override;
    void OnChapterStart(uint32_t) override {}
    void OnSubpictureChange() override {}
    void OnAudioChange() override {}
    void OnAngleChange() override {}
    void OnAnglesAvailable() override {}
    void OnValidUopsChange() override {}
    void OnDvdError() override {}
    void OnDvdWarning() override {}
    void OnRateChange(int32_t) override {}
    void OnButtonChange() override;

protected:
    // A drive's disc: recordings are named after its label.
    void OpenDrive(const QString& path, const QString& label) override;
    bool CanClose() override;
    bool HandleAppMessage(kvc::AppMessageEvent& message) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    kvc::player::PlayerState CurrentState() const;
    void BuildControls();
    QToolButton* AddTransportButton(const QString& name, const QString& icon, const QString& tip);
    void UpdateControls();
    void SetPlayPauseLook(bool playing);
    void Mute();
    void FullVolume();
    void CloseCropDialog();
    void StopRecording();
    void ConversionFinished();
    void SeekTo(int seconds);
    void DestroyCore();
    void CheckSourceStillThere();

    QStackedWidget* m_pages = nullptr; // the background picture while nothing plays, else the video
    CVideoHostWidget* m_video = nullptr;
    QWidget* m_controls = nullptr; // everything hidden in full screen
    QWidget* m_sideColumn = nullptr;
    QToolButton* m_prev = nullptr;
    QToolButton* m_playPause = nullptr;
    QToolButton* m_stop = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_discMenu = nullptr;
    QToolButton* m_crop = nullptr;
    QToolButton* m_fullScreen = nullptr;
    QToolButton* m_mute = nullptr;
    QToolButton* m_record = nullptr;
    QToolButton* m_generalSettings = nullptr;
    QToolButton* m_outputSettings = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_state = nullptr;
    QSlider* m_position = nullptr;
    QSlider* m_volume = nullptr;
    QPointer<CDialogInputSizeSetting> m_cropDialog;
    class QTimer* m_sourceWatch = nullptr; // notices a source taken away while it plays
    std::unique_ptr<CDvdMpcCore> m_core;
    QString m_source;
    QString m_outputName; // the file name (without extension) of a recording
    QString m_recordPath; // the file the recording writes
    uint32_t m_lastDomain = 0;
    bool m_rootMenuTried = false;
    int m_lastShownSeconds = -1; // the title second of the last progress update while recording
    bool m_muted = false;
};
