#pragma once
// The video frame of a dialog that plays the disc itself (the movie editor, the large crop
// dialog), with the player behind it: it opens the disc fast, brings it to one title with the
// title search (the loading notice shows over the dialog meanwhile), then plays that title. Its
// icon shows while nothing plays; the player is stopped and destroyed with the frame.
#include "PlayerLink.h"

#include <QPointer>
#include <QStackedWidget>

#include <memory>

class CDvdMpcCore;
class CVideoHostWidget;

class CDialogVideoFrame : public QStackedWidget, public kvc::engine::DiscPlayerEvents {
    Q_OBJECT
public:
    // icon: what the frame shows while nothing plays; dialog: where the loading notice shows.
    CDialogVideoFrame(const QString& icon, QWidget* dialog);
    ~CDialogVideoFrame() override;

    // Opens source and searches title; muted: no sound while the title plays. A source that
    // does not open is told to the user and searchEnded(false) follows.
    void Start(const QString& source, int title, bool muted);
    bool Live() const { return m_player != nullptr; }
    bool Searching() const { return m_searching; }
    bool Paused() const;
    void PauseOrPlay();
    // Plays from seconds into the title.
    void Seek(double seconds);
    // The playing position in seconds, and the title's length.
    double Position() const;
    double Length() const;
    // The live core (crop overlay); null without a player.
    CDvdMpcCore* Core() const;
    // The last picture shown (source pixels, without the crop frame) and how many were shown.
    QImage CurrentPicture() const;
    uint64_t PresentedCount() const;
    // Stops and destroys the player; nothing during a search.
    void Close();

    // kvc::engine::DiscPlayerEvents
    void OnTimeChanged() override;
    void OnDomainChange(uint32_t domain) override;
    void OnTitleChange(uint32_t title) override;

signals:
    void searchEnded(bool found);
    void timeChanged(double seconds);
    // The crop overlay's trimmed aspect (width : height).
    void cropAspect(int width, int height);

protected:
    bool event(QEvent* event) override;

private:
    void RunSearch(int title, bool muted);
    void DestroyPlayer();

    CVideoHostWidget* m_video = nullptr;
    std::unique_ptr<kvc::engine::PlayerPort> m_port;
    std::unique_ptr<kvc::engine::DiscPlayer> m_player;
    QPointer<QWidget> m_dialog;
    bool m_searching = false;
};
