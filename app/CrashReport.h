#pragma once
// The crash report: when a thread faults or the process aborts, what happened where (exception
// code, logical address, registers, call stack) goes to the log through the logger process, the
// logger writes its end line, and the process dies with the signal's usual status (core dumps
// stay possible).
#include <cstdint>

namespace kvc {

// Installs handlers for SIGSEGV, SIGFPE, SIGILL, SIGBUS, SIGABRT and SIGTRAP, an alternate signal
// stack for the calling thread and for every thread started afterwards, and reads the version the
// report names (key "Title" of "link.ini"). Call it first thing in main, on the main thread; later
// calls do nothing.
void InstallCrashReport();

struct CrashException {
    uint32_t code;
    const char* name;
};

// The exception code and name the report gives a signal with its si_code; nearStackLimit says
// whether a SIGSEGV touched the guard area below the faulting thread's stack. Signals without a
// code of their own get their signal number as code and the system's description as name.
CrashException DescribeCrash(int signal, int siCode, bool nearStackLimit);

} // namespace kvc
