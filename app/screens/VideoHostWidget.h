#pragma once
// The host window of the video: paints the pictures the graph presents (in the destination
// rectangle the core fitted to the picture's aspect), paints the crop overlay over them, and
// forwards input and the graph's event notices to the player core.
#include "VideoHost.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <memory>

class CDvdMpcCore;

class CVideoHostWidget : public QWidget, public kvc::player::VideoHost {
    Q_OBJECT
public:
    explicit CVideoHostWidget(QWidget* parent = nullptr);
    ~CVideoHostWidget() override;

    // kvc::player::VideoHost. The sink outlives the widget safely.
    QObject* NoticeTarget() override { return this; }
    std::shared_ptr<kvc::playback::IVideoSink> VideoSink() const override;
    QSize HostSize() const override { return size(); }
    void ShowHost() override;
    // The core that handles this window's input (null: plain widget).
    void SetCore(CDvdMpcCore* core) override { m_core = core; }
    CDvdMpcCore* Core() const { return m_core; }

    // The last presented picture (RGB) and where it is drawn; for tests and diagnostics.
    QImage CurrentPicture() const;
    QRect PictureRect() const;
    uint64_t PresentedCount() const;
    // Whether an overlay is set.
    bool HasOverlay() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    class Sink;
    std::shared_ptr<Sink> m_sink;
    CDvdMpcCore* m_core = nullptr; // GUI thread
};
