#pragma once
// The player screen: plays a DVD with its menus in the video frame.
#include "MainScreen.h"

#include <memory>

class CDvdMpcCore;
class CVideoHostWidget;
class QStackedWidget;

class CDialogDVDPlayer : public kvc::CMainScreen {
    Q_OBJECT
public:
    explicit CDialogDVDPlayer(QWidget* parent = nullptr);
    ~CDialogDVDPlayer() override;

    // Opens the disc folder or ISO image and plays it from its first play (the disc's menus).
    void OpenSource(const QString& path) override;
    // Stops playback and closes the disc.
    void ClosePlayer();
    bool Playing() const;

protected:
    bool CanClose() override;

private:
    void UpdateControls();

    QStackedWidget* m_pages = nullptr; // a hint while nothing plays, else the video
    CVideoHostWidget* m_video = nullptr;
    QAction* m_playPause = nullptr;
    QAction* m_stop = nullptr;
    std::unique_ptr<CDvdMpcCore> m_core;
};
