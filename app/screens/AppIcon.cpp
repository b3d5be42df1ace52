/*
 * Loads each application icon from an SVG resource and wraps it in an icon engine that recolours
 * the SVG's "currentColor" to the palette colour for the icon's mode. Every request is turned into
 * a pixel size and served from QPixmapCache under a key made of name, size, mode and tint, so a
 * palette change yields a new key instead of an outdated pixmap. Pixmaps are rendered only on a
 * cache miss, and disabled ones have their coloured parts faded as well.
 */
#include "AppIcon.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <utility>

namespace kvc {

namespace {

class TintedSvgIconEngine : public QIconEngine {
public:
    TintedSvgIconEngine(QString name, QByteArray svg) : m_name(std::move(name)), m_svg(std::move(svg)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // Converts the logical rectangle to device pixels; without a paint device the scale is 1.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, Cached((QSizeF(rect.size()) * scale).toSize(), mode));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override { return Cached(size, mode); }

    // QIcon asks with the size already in device pixels (size times scale); the pixmap it gets
    // back carries the scale.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        QPixmap pixmap = Cached(size, mode);
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    // The clone gets its own copy of the name and the SVG bytes.
    QIconEngine* clone() const override { return new TintedSvgIconEngine(m_name, m_svg); }
    QString key() const override { return QStringLiteral("KvcTintedSvg"); }
    QString iconName() override { return m_name; }
    // An icon counts as null when the SVG resource was empty.
    bool isNull() override { return m_svg.isEmpty(); }

private:
    QPixmap Cached(const QSize& pixels, QIcon::Mode mode) const {
        // An empty size returns a null pixmap and caches nothing.
        if (pixels.isEmpty())
            return {};
        const QColor tint = TintFor(mode);
        const QString key = QStringLiteral("kvc-icon/%1/%2x%3/%4/%5")
                                .arg(m_name)
                                .arg(pixels.width())
                                .arg(pixels.height())
                                .arg(int(mode))
                                .arg(tint.name(QColor::HexArgb));
        QPixmap pixmap;
        // On a miss, or after the cache has evicted the entry, the pixmap is rendered again and
        // stored.
        if (!QPixmapCache::find(key, &pixmap)) {
            pixmap = Render(pixels, mode, tint);
            QPixmapCache::insert(key, pixmap);
        }
        return pixmap;
    }

    // Disabled uses the disabled window text colour, Selected the highlighted text colour, and
    // Normal and Active the active window text colour.
    static QColor TintFor(QIcon::Mode mode) {
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::WindowText);
        case QIcon::Selected:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        default:
            return palette.color(QPalette::Active, QPalette::WindowText);
        }
    }

    QPixmap Render(const QSize& pixels, QIcon::Mode mode, const QColor& tint) const {
        QByteArray svg = m_svg;
        // Every "currentColor" in the SVG text becomes the tint as #rrggbb, so the tint's alpha is
        // not used.
        svg.replace("currentColor", tint.name(QColor::HexRgb).toLatin1());
        QSvgRenderer renderer(svg);
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Keep the drawing square and centred when asked for a wider or taller pixmap.
        const int side = qMin(pixels.width(), pixels.height());
        // For a 48 by 32 request the side is 32, so the drawing sits at x 8, y 0.
        renderer.render(&painter,
                        QRectF((pixels.width() - side) / 2.0, (pixels.height() - side) / 2.0, side, side));
        painter.end();
        if (mode == QIcon::Disabled)
            FadeColouredParts(image, tint);
        return QPixmap::fromImage(std::move(image));
    }

    // Strokes already in the disabled tint stay; coloured parts (status badges, the record dot, the
    // application icon) turn grey and faint so a disabled icon never looks active.
    static void FadeColouredParts(QImage& image, const QColor& tint) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // A pixel within 2 of the tint on each channel counts as tint: with tint
                // (120,120,120), (121,119,120) stays, while (200,30,30) becomes its grey with
                // alpha halved, 255 to 127.
                if (c.alpha() == 0 ||
                    (qAbs(c.red() - tint.red()) <= 2 && qAbs(c.green() - tint.green()) <= 2 &&
                     qAbs(c.blue() - tint.blue()) <= 2))
                    continue;
                const int grey = qGray(c.rgb());
                image.setPixelColor(x, y, QColor(grey, grey, grey, c.alpha() / 2));
            }
        }
    }

    QString m_name;
    QByteArray m_svg;
};

} // namespace

QIcon AppIcon(const QString& name) {
    // Icons are looked up by name at ":/icons/<name>.svg"; a missing one logs a warning and gives
    // a null QIcon.
    QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("No icon named \"%s\" among the application's icons", qUtf8Printable(name));
        return {};
    }
    return QIcon(new TintedSvgIconEngine(name, file.readAll()));
}

} // namespace kvc
