/*
 * Carries pictures from the graph's presentation thread to the GUI thread. The Sink converts each
 * presented YUV 4:2:0 picture to an RGB32 image under its mutex and queues at most one update() on
 * the widget. paintEvent copies a Frame snapshot under the same lock and draws it, then the
 * overlay. Resize, close, key and mouse input go to the core only while SetCore has given one;
 * otherwise QWidget's own handlers run. The sink is shared, so the destructor detaches it: it
 * still accepts pictures afterwards but requests no repaints.
 */
#include "VideoHostWidget.h"

#include "DvdMpcCore.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>

#include <mutex>

using namespace kvc::playback;

namespace {
// Lets unique_ptr free the swscale context with sws_freeContext, both when the sink goes and when
// reset replaces the context.
struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
} // namespace

// Receives pictures on the graph's presentation thread, converts them to RGB and asks the
// widget to repaint. The widget detaches itself when it goes; the graph may keep the sink.
class CVideoHostWidget::Sink : public IVideoSink {
public:
    explicit Sink(CVideoHostWidget* widget) : m_widget(widget) {}

    // Taking the lock waits for any PresentPicture, SetOverlay or Clear in progress, so none of
    // them can queue an update on the widget once this returns.
    void Detach() {
        std::lock_guard lock(m_mutex);
        m_widget = nullptr;
    }

    void PresentPicture(const VideoPicture& picture, const Rect& source, const Rect& dest) override {
        // Empty or pixel-less pictures are dropped before the lock, and the previous picture stays
        // on screen.
        if (picture.width <= 0 || picture.height <= 0 || picture.pixels == nullptr) {
            return;
        }
        std::lock_guard lock(m_mutex);
        // A new buffer is made when the size changes or when a Snapshot copy still shares the
        // pixels, so the conversion never writes into an image a painter is reading.
        if (m_image.width() != picture.width || m_image.height() != picture.height || !m_image.isDetached()) {
            m_image = QImage(picture.width, picture.height, QImage::Format_RGB32);
        }
        // sws_getCachedContext reuses the released context when the parameters match and otherwise
        // frees it and makes a new one. Only the format changes (YUV420P to RGB32); the size stays
        // the same.
        m_scaler.reset(sws_getCachedContext(m_scaler.release(), picture.width, picture.height,
                                            AV_PIX_FMT_YUV420P, picture.width, picture.height,
                                            AV_PIX_FMT_RGB32, SWS_POINT, nullptr, nullptr, nullptr));
        // Without a context, the rectangles, count and repaint are left untouched.
        if (!m_scaler) {
            return;
        }
        // Reads the pixels as tightly packed planes: width*height bytes of Y, then U and V of
        // (width/2)*(height/2) each. For 720x480, U starts at 345600 and V at 432000.
        const uint8_t* y = picture.pixels;
        const uint8_t* u = y + static_cast<size_t>(picture.width) * picture.height;
        const uint8_t* v = u + static_cast<size_t>(picture.width / 2) * (picture.height / 2);
        const uint8_t* planes[3] = {y, u, v};
        const int strides[3] = {picture.width, picture.width / 2, picture.width / 2};
        uint8_t* out[1] = {m_image.bits()};
        const int outStride[1] = {static_cast<int>(m_image.bytesPerLine())};
        sws_scale(m_scaler.get(), planes, strides, 0, picture.height, out, outStride);
        m_source = source;
        m_dest = dest;
        m_aspectX = picture.aspectX;
        m_aspectY = picture.aspectY;
        // Counts converted pictures, including those whose repaint merged into one already queued.
        ++m_presented;
        RequestRepaint();
    }

    // The overlay image is built before the lock is taken, so the presentation thread waits only
    // for the swap. An overlay that is null, fully transparent, empty, inverted or short of pixels
    // clears the overlay instead.
    void SetOverlay(std::shared_ptr<const AlphaBitmap> overlay) override {
        QImage image;
        float opacity = 0.f;
        QRectF area;
        if (overlay && overlay->alpha > 0.f && overlay->width > 0 && overlay->height > 0 &&
            overlay->destRight > overlay->destLeft && overlay->destBottom > overlay->destTop &&
            overlay->pixels.size() >= static_cast<size_t>(overlay->width) * overlay->height) {
            image = QImage(overlay->width, overlay->height, QImage::Format_ARGB32);
            for (int y = 0; y < overlay->height; ++y) {
                auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
                const uint32_t* in = overlay->pixels.data() + static_cast<size_t>(y) * overlay->width;
                for (int x = 0; x < overlay->width; ++x) {
                    const uint32_t p = in[x];
                    // With a colour key, pixels whose low 24 bits match the key's become 0 (fully
                    // transparent); the alpha byte is left out of the comparison.
                    line[x] =
                        overlay->useColorKey && (p & 0xFFFFFFu) == (overlay->colorKey & 0xFFFFFFu) ? 0u : p;
                }
            }
            opacity = overlay->alpha;
            // Kept in the overlay's own units; paintEvent scales it by the picture's target
            // rectangle.
            area = QRectF(overlay->destLeft, overlay->destTop, overlay->destRight - overlay->destLeft,
                          overlay->destBottom - overlay->destTop);
        }
        std::lock_guard lock(m_mutex);
        m_overlay = image;
        m_overlayOpacity = opacity;
        m_overlayArea = area;
        RequestRepaint();
    }

    // A null image makes paintEvent draw only black; the overlay, rectangles and count are kept.
    void Clear() override {
        std::lock_guard lock(m_mutex);
        m_image = QImage();
        RequestRepaint();
    }

    // Everything paintEvent needs, copied under the lock.
    struct Frame {
        QImage image;
        Rect source, dest;
        uint32_t aspectX = 4, aspectY = 3;
        QImage overlay;
        float overlayOpacity = 0.f;
        QRectF overlayArea;
        uint64_t presented = 0;
    };
    // The QImage copies share pixel data, which is why PresentPicture checks isDetached. Only
    // paintEvent passes true, clearing the pending flag so the next picture can queue another
    // repaint.
    Frame Snapshot(bool painting = false) {
        std::lock_guard lock(m_mutex);
        if (painting) {
            m_repaintPending = false;
        }
        return Frame{m_image,   m_source,         m_dest,        m_aspectX,  m_aspectY,
                     m_overlay, m_overlayOpacity, m_overlayArea, m_presented};
    }

private:
    // Called with m_mutex held, so the widget cannot go away meanwhile. One repaint request
    // is queued at a time; a fast clock presents far more pictures than the screen shows.
    void RequestRepaint() {
        if (m_widget && !m_repaintPending) {
            m_repaintPending = true;
            // The queued call runs update() later on the widget's thread, not on the presenting
            // thread.
            QMetaObject::invokeMethod(m_widget, qOverload<>(&QWidget::update), Qt::QueuedConnection);
        }
    }

    std::mutex m_mutex;
    CVideoHostWidget* m_widget;    // guarded by m_mutex
    bool m_repaintPending = false; // guarded by m_mutex
    QImage m_image;                // guarded by m_mutex
    Rect m_source, m_dest;         // guarded by m_mutex
    // 4:3 until the first picture brings its own aspect; DestinationOf fits to these when the core
    // has set no destination.
    uint32_t m_aspectX = 4, m_aspectY = 3;
    QImage m_overlay;                                 // guarded by m_mutex
    float m_overlayOpacity = 0.f;                     // guarded by m_mutex
    QRectF m_overlayArea;                             // guarded by m_mutex
    uint64_t m_presented = 0;                         // guarded by m_mutex
    std::unique_ptr<SwsContext, SwsDeleter> m_scaler; // presentation thread, under m_mutex
};

// Mouse tracking delivers moves without a pressed button, and strong focus lets key releases
// arrive. The opaque attribute holds because paintEvent fills the whole rectangle first.
CVideoHostWidget::CVideoHostWidget(QWidget* parent) : QWidget(parent), m_sink(std::make_shared<Sink>(this)) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The core is released first; detaching the sink then stops later presentations from queueing
// updates on this widget.
CVideoHostWidget::~CVideoHostWidget() {
    if (m_core) {
        m_core->DetachHost();
    }
    m_sink->Detach();
}

std::shared_ptr<IVideoSink> CVideoHostWidget::VideoSink() const {
    return m_sink;
}

void CVideoHostWidget::ShowHost() {
    show();
    repaint();
}

// Each accessor takes a whole snapshot under the lock and keeps one field of it.
QImage CVideoHostWidget::CurrentPicture() const {
    return m_sink->Snapshot().image;
}

uint64_t CVideoHostWidget::PresentedCount() const {
    return m_sink->Snapshot().presented;
}

bool CVideoHostWidget::HasOverlay() const {
    return !m_sink->Snapshot().overlay.isNull();
}

namespace {
// Where the picture goes: the destination the core set, or (before that) the picture fitted to
// its own aspect.
QRect DestinationOf(const Rect& dest, uint32_t aspectX, uint32_t aspectY, const QSize& host) {
    if (dest.width > 0 && dest.height > 0) {
        return QRect(dest.left, dest.top, dest.width, dest.height);
    }
    const Rect fit = FitPicture(aspectX, aspectY, host.width(), host.height());
    return QRect(fit.left, fit.top, fit.width, fit.height);
}
} // namespace

QRect CVideoHostWidget::PictureRect() const {
    const Sink::Frame frame = m_sink->Snapshot();
    return DestinationOf(frame.dest, frame.aspectX, frame.aspectY, size());
}

bool CVideoHostWidget::event(QEvent* event) {
    // Notices that HandleHostNotice consumes never reach QWidget::event.
    return kvc::player::HandleHostNotice(event, m_core) || QWidget::event(event);
}

void CVideoHostWidget::paintEvent(QPaintEvent*) {
    // Passing true clears the pending flag, so pictures presented after this snapshot queue a
    // fresh repaint.
    const Sink::Frame frame = m_sink->Snapshot(true);
    QPainter painter(this);
    // Black fills the bars around the target, or the whole widget when there is no picture.
    painter.fillRect(rect(), Qt::black);
    if (frame.image.isNull()) {
        return;
    }
    const QRect target = DestinationOf(frame.dest, frame.aspectX, frame.aspectY, size());
    QRect source(0, 0, frame.image.width(), frame.image.height());
    if (frame.source.width > 0 && frame.source.height > 0) {
        // The core's source rectangle is clipped to the image, so a crop larger than the picture
        // reads only its pixels.
        source = QRect(frame.source.left, frame.source.top, frame.source.width, frame.source.height) & source;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame.image, source);
    if (!frame.overlay.isNull() && frame.overlayOpacity > 0.f) {
        // The overlay area is a fraction of the target. For example, x 0.1 and width 0.5 on a
        // target at x 40 that is 600 wide give x 100 and width 300.
        const QRectF area(target.x() + frame.overlayArea.x() * target.width(),
                          target.y() + frame.overlayArea.y() * target.height(),
                          frame.overlayArea.width() * target.width(),
                          frame.overlayArea.height() * target.height());
        painter.setOpacity(frame.overlayOpacity);
        painter.drawImage(area, frame.overlay);
    }
}

void CVideoHostWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_core) {
        // The core learns each new size; painting reads size() itself.
        m_core->OnHostResize(width(), height());
    }
}

void CVideoHostWidget::closeEvent(QCloseEvent* event) {
    if (m_core) {
        // The core's screen decides what a close means; the window stays.
        event->ignore();
        m_core->OnHostClose();
        return;
    }
    QWidget::closeEvent(event);
}

void CVideoHostWidget::keyReleaseEvent(QKeyEvent* event) {
    if (m_core) {
        // Only releases go to the core; key presses keep QWidget's handling.
        m_core->OnHostKeyReleased(event->key());
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void CVideoHostWidget::mouseMoveEvent(QMouseEvent* event) {
    if (m_core) {
        const QPoint p = event->position().toPoint();
        m_core->OnHostMouseMove(p.x(), p.y());
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void CVideoHostWidget::mousePressEvent(QMouseEvent* event) {
    // Only right-button presses and left-button releases reach the core; every other button uses
    // QWidget's handlers.
    if (m_core && event->button() == Qt::RightButton) {
        m_core->OnHostRightButtonDown();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CVideoHostWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (m_core && event->button() == Qt::LeftButton) {
        const QPoint p = event->position().toPoint();
        m_core->OnHostLeftButtonUp(p.x(), p.y());
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
