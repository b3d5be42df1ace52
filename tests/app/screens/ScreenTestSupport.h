#pragma once
// What the window tests share: a widget application on the offscreen platform and a screen that
// records the application messages it receives.
#include "MessageBus.h"

#include <QApplication>
#include <QList>
#include <QWidget>

namespace kvc::screentest {

inline QApplication* App() {
    static int argc = 1;
    static char name[] = "ScreenTest";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Offscreen unless the caller chose a platform (xvfb-run with xcb, say).
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return app;
}

struct ReceivedMessage {
    int message = 0;
    AppPayload payload;
};

// A screen (or controller) that keeps every application message it is sent or posted.
class RecordingScreen : public QWidget {
public:
    RecordingScreen() { resize(640, 480); }
    QList<ReceivedMessage> received;

protected:
    bool event(QEvent* e) override {
        if (e->type() == AppMessageEvent::eventType()) {
            const auto* m = static_cast<AppMessageEvent*>(e);
            received.append({m->message, m->payload});
            return true;
        }
        return QWidget::event(e);
    }
};

} // namespace kvc::screentest
