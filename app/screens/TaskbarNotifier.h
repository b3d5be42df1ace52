#pragma once
// The pop-up that slides out of the desktop's panel to announce something (a new version) and
// slides back after a while. It stays on top, never takes the focus, and a click on it tells
// the controller (OpenDownloadPage). It lives on the GUI thread; Show may be called from any.
#include "NotifierMotion.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class CTaskbarNotifier : public QWidget {
    Q_OBJECT
public:
    // controller receives OpenDownloadPage when the pop-up is clicked.
    explicit CTaskbarNotifier(QObject* controller, QWidget* parent = nullptr);

    // Shows text: slides out, stays, slides back (see kvc::NotifierPhases for a repeated show).
    void Show(const QString& text);

    QString Text() const { return m_text; }
    kvc::NotifierPhase Phase() const { return m_phases.Phase(); }
    // The skin's size and the rectangle of the text within it.
    static QSize SkinSize();
    static QRect TextRect();

    // For tests and slower desktops: the phase times, the clock in milliseconds, and the screen
    // and work area in place of the primary screen's.
    void SetTimes(const kvc::NotifierTimes& times);
    void SetClock(std::function<int64_t()> clock);
    void SetScreenAreas(const QRect& screen, const QRect& workArea);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ShowHere(const QString& text);
    // One slide step: the phase the clock is in, the window's place and shape.
    void Step();
    kvc::PanelSide CurrentSide(QRect* workArea) const;

    QPointer<QObject> m_controller;
    QString m_text;
    bool m_hovered = false;
    kvc::NotifierPhases m_phases;
    std::function<int64_t()> m_clock;
    std::optional<std::pair<QRect, QRect>> m_screenAreas;
    QPoint m_skinOffset;
    QTimer m_steps;
};
