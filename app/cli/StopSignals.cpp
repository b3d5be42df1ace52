#include "StopSignals.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace kvc::cli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

std::atomic<int> g_first{0};
std::atomic<int> g_count{0};
struct sigaction g_previous[sizeof(kStopSignals) / sizeof(kStopSignals[0])];

void OnStopSignal(int signal, siginfo_t* info, void*) {
    // The kernel names the writer itself as the sender of the SIGPIPE of a closed pipe.
    if (signal == SIGPIPE && info && info->si_pid == getpid())
        return;
    int none = 0;
    g_first.compare_exchange_strong(none, signal);
    if (g_count.fetch_add(1) >= 1)
        EndBySignal(signal);
}

} // namespace

StopSignals::StopSignals() {
    g_first = 0;
    g_count = 0;
    struct sigaction action {};
    action.sa_sigaction = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &action, &g_previous[i]);
}

StopSignals::~StopSignals() {
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &g_previous[i], nullptr);
}

int StopSignals::Received() const {
    return g_first.load();
}

void EndBySignal(int signal) {
    // Only async-signal-safe calls: this also runs inside the handler.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    // Inside the handler the signal is blocked; raised now, it arrives as the mask opens.
    raise(signal);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

} // namespace kvc::cli
