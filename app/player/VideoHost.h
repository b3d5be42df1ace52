#pragma once
// Where a player core shows its video: the sink the graph presents into, the host's size for
// fitting the picture, and the object the graph's notices are posted to, which hands them to
// the core on the core's thread. The screens host the video in a widget; a front end without a
// display uses NullVideoHost, a plain QObject.
#include "MediaSinks.h"

#include <QObject>
#include <QSize>

#include <memory>

class CDvdMpcCore;

namespace kvc::player {

class VideoHost {
public:
    virtual ~VideoHost() = default;

    // The object that receives GraphNotify and lets the core handle the graph's events; the
    // core stops using the host when this object is destroyed.
    virtual QObject* NoticeTarget() = 0;
    // The video sink the graph presents into; it may outlive the host.
    virtual std::shared_ptr<kvc::playback::IVideoSink> VideoSink() const = 0;
    virtual QSize HostSize() const = 0;
    // Shows the host on the first Play (nothing to show without a display).
    virtual void ShowHost() = 0;
    // The core that handles the host's notices and input (null: none).
    virtual void SetCore(CDvdMpcCore* core) = 0;
};

// A host with nothing to show: pictures go to a null sink, the graph's notices still reach the
// core.
class NullVideoHost : public QObject, public VideoHost {
    Q_OBJECT
public:
    explicit NullVideoHost(QObject* parent = nullptr);
    // Pictures go to this sink instead (one that keeps what it needs of them).
    explicit NullVideoHost(std::shared_ptr<kvc::playback::IVideoSink> sink, QObject* parent = nullptr);
    ~NullVideoHost() override;

    QObject* NoticeTarget() override { return this; }
    std::shared_ptr<kvc::playback::IVideoSink> VideoSink() const override { return m_sink; }
    // The size a top-level window starts with, so the picture is fitted as on a hidden widget.
    QSize HostSize() const override { return QSize(640, 480); }
    void ShowHost() override {}
    void SetCore(CDvdMpcCore* core) override { m_core = core; }

protected:
    bool event(QEvent* event) override;

private:
    std::shared_ptr<kvc::playback::IVideoSink> m_sink;
    CDvdMpcCore* m_core = nullptr;
};

// What a host does with an event it receives: a GraphNotify lets core handle the graph's events
// (true); anything else is left to the host (false).
bool HandleHostNotice(QEvent* event, CDvdMpcCore* core);

} // namespace kvc::player
