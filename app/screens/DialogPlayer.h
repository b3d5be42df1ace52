#pragma once
// The player a dialog runs in its own video frame (the movie editor, the large crop dialog): it
// opens the disc fast, brings it to one title with the title search (the loading notice shows
// over the dialog meanwhile), then plays that title; it is stopped and destroyed with the dialog.
#include "PlayerLink.h"

#include <QObject>
#include <QPointer>

#include <memory>

class CDvdMpcCore;
class CVideoHostWidget;
class QWidget;

namespace kvc {

class DialogPlayer : public QObject, public kvc::engine::DiscPlayerEvents {
    Q_OBJECT
public:
    // host: the dialog's video frame; dialog: where the loading notice shows.
    DialogPlayer(CVideoHostWidget* host, QWidget* dialog);
    ~DialogPlayer() override;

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

    std::unique_ptr<kvc::engine::PlayerPort> m_port;
    std::unique_ptr<kvc::engine::DiscPlayer> m_player;
    QPointer<QWidget> m_dialog;
    bool m_searching = false;
};

} // namespace kvc
