/*
 * Shared pieces for the player core tests. App lazily makes one offscreen QApplication for the
 * widgets. LogCapture installs a log observer for its own lifetime and keeps each line it
 * receives. TestScreen implements the core's callback interface by appending each callback's name
 * and argument to calls, and records the app messages that reach it as Qt custom events. Its
 * domain and title callbacks also signal searchEvent and refit the video window.
 */
#pragma once
// Helpers shared by the player core tests: a Qt application for the widgets, a screen that
// records the core's callbacks, and the screens' order of opening a disc.
#include "AppMessages.h"
#include "DvdMpcCore.h"
#include "LogChannel.h"
#include "MessageBus.h"
#include "NamedEvent.h"
#include "SafeSearch.h"
#include "VideoHostWidget.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kvc::playertest {

inline QApplication* App() {
    // Static, because QApplication holds on to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "PlayerTest";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Set before construction, so no display is needed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Never deleted; it lives until the process ends.
        return new QApplication(argc, argv);
    }();
    return app;
}

// Collects log lines for the duration of a test.
class LogCapture {
public:
    LogCapture() {
        // Lines may arrive from other threads, so appends go under the mutex; setting KVC_TEST_LOG
        // also echoes each line to stderr.
        kvc::SetLogObserver([this](int, const QString& line) {
            if (qEnvironmentVariableIsSet("KVC_TEST_LOG")) {
                fprintf(stderr, "log: %s", line.toUtf8().constData());
            }
            std::lock_guard lock(m_mutex);
            m_lines << line;
        });
    }
    // Removes the observer so no line reaches this object after it is destroyed.
    ~LogCapture() { kvc::SetLogObserver({}); }
    // Returns a copy taken under the lock.
    QStringList Lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // Counts lines that contain the text, once per line however often it appears.
    int Count(const QString& text) const {
        int n = 0;
        for (const QString& line : Lines()) {
            n += line.contains(text) ? 1 : 0;
        }
        return n;
    }

private:
    // mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// A screen: records every slot and the application messages it receives, and signals its
// search event as the real screens do.
class TestScreen : public QObject, public IDvdMpcCallback {
public:
    std::vector<std::string> calls;
    std::vector<int> messages;
    std::vector<std::pair<intptr_t, intptr_t>> cropAspects;
    kvc::NamedEvent searchEvent;

    void OnTimeChanged() override { calls.push_back("OnTimeChanged"); }
    void OnProhibited() override { calls.push_back("OnProhibited"); }
    void OnVideoWindowClose() override { calls.push_back("OnVideoWindowClose"); }
    void OnContextMenu() override { calls.push_back("OnContextMenu"); }
    void OnDomainChange(uint32_t domain) override {
        calls.push_back("OnDomainChange:" + std::to_string(domain));
        // Signalled after the call is recorded; the window is then refitted only when a core
        // exists.
        SignalSearchEvent(&searchEvent);
        if (g_pDvdCore) {
            g_pDvdCore->FitVideoWindow();
        }
    }
    void OnTitleChange(uint32_t title) override {
        calls.push_back("OnTitleChange:" + std::to_string(title));
        SignalSearchEvent(&searchEvent);
        if (g_pDvdCore) {
            g_pDvdCore->FitVideoWindow();
        }
    }
    void OnChapterStart(uint32_t chapter) override {
        calls.push_back("OnChapterStart:" + std::to_string(chapter));
    }
    void OnSubpictureChange() override { calls.push_back("OnSubpictureChange"); }
    void OnAudioChange() override { calls.push_back("OnAudioChange"); }
    void OnAngleChange() override { calls.push_back("OnAngleChange"); }
    void OnAnglesAvailable() override { calls.push_back("OnAnglesAvailable"); }
    void OnValidUopsChange() override { calls.push_back("OnValidUopsChange"); }
    void OnDvdError() override { calls.push_back("OnDvdError"); }
    void OnDvdWarning() override { calls.push_back("OnDvdWarning"); }
    void OnRateChange(int32_t rate) override { calls.push_back("OnRateChange:" + std::to_string(rate)); }
    void OnButtonChange() override { calls.push_back("OnButtonChange"); }

    int CountCalls(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls) {
            n += c == name ? 1 : 0;
        }
        return n;
    }
    int CountMessages(int message) const {
        int n = 0;
        for (int m : messages) {
            n += m == message ? 1 : 0;
        }
        return n;
    }

protected:
    // Only AppMessageEvents are recorded; for CropAspect the payload must hold an AspectPair, or
    // std::get throws.
    void customEvent(QEvent* event) override {
        if (event->type() == kvc::AppMessageEvent::eventType()) {
            auto* m = static_cast<kvc::AppMessageEvent*>(event);
            messages.push_back(m->message);
            if (m->message == kvc::msg::CropAspect) {
                const auto& aspect = std::get<kvc::AspectPair>(m->payload);
                cropAspects.emplace_back(aspect.width, aspect.height);
            }
        }
    }
};

} // namespace kvc::playertest
