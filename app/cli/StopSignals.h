#pragma once
// The signals that ask a running conversion to stop: Ctrl-C (SIGINT), SIGTERM at logout or from
// a service manager, SIGHUP from a closed terminal and a SIGPIPE sent by another process. Each
// takes the same path as the user's stop, so the title being recorded is marked failed and its
// partial output removed. A SIGPIPE raised by the program's own write to a closed standard
// output or error is dropped: that write fails with EPIPE and the run goes on.
namespace kvc::cli {

class StopSignals {
public:
    // Installs the handlers; one object at a time. A second stop signal ends the program at once.
    StopSignals();
    // Puts the previous handlers back.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first stop signal received, 0 while none has come.
    int Received() const;
};

// Ends the process by the signal's default action, so the parent sees the usual status
// (128 + signal in a shell). Returns only for a signal whose default action does not end it.
void EndBySignal(int signal);

} // namespace kvc::cli
