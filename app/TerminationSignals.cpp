/*
 * Uses a self-pipe: the handler writes the signal number as one byte into a non-blocking pipe. A
 * QSocketNotifier on the read end wakes the GUI thread, which emits terminationRequested. The pipe
 * is global because the handler cannot reach the object.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kvc {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};

// Only writes the signal's number into the pipe: everything else happens on the GUI thread.
void OnSignal(int signal) {
    const char number = static_cast<char>(signal);
    // Non-blocking, so when the pipe is full the byte is dropped instead of the handler stalling.
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &number, 1);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // Without a pipe, no handlers are installed and the signals keep their default action.
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char number = 0;
        // Drains until read fails on the empty pipe, so two signals between wake-ups emit twice.
        while (read(g_pipe[0], &number, 1) == 1)
            emit terminationRequested(number);
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    // Default actions return before the pipe closes, so a late signal cannot write to a closed
    // descriptor.
    for (int signal : kSignals)
        std::signal(signal, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    for (int& fd : g_pipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

} // namespace kvc
