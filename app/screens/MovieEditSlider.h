#pragma once
// The movie editor's slider: a track with a mark-in and a mark-out thumb below it and a position
// pointer above it, values in tenths of a second. Mouse: drag a thumb. Keyboard: Left and Right
// move the position by a second, Page Up and Page Down by ten, Home and End to the ends.
#include "MovieSliderGeometry.h"

#include <QWidget>

class CMovieEditSlider : public QWidget {
    Q_OBJECT
public:
    explicit CMovieEditSlider(QWidget* parent = nullptr);

    void SetRange(double minimum, double maximum);
    void SetValues(double left, double right, double position);
    void SetLeft(double left);
    void SetRight(double right);
    void SetPosition(double position);
    const kvc::disc::MovieSliderGeometry& Geometry() const { return m_geometry; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // During a drag, on every move: the bits (kvc::disc::SliderThumb) of the values that changed.
    void rangeChanging(uint32_t changed);
    // At the end of a drag: the thumb that was dragged.
    void rangeChanged(uint32_t thumb);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    kvc::disc::MovieSliderGeometry m_geometry;
};
