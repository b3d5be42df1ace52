// A program that crashes on request, for the crash report's tests: it installs the report, starts
// the logger from its own folder, logs one line and then crashes the way its argument names.
#include "CrashReport.h"
#include "LogChannel.h"

#include <QThread>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <thread>

namespace {

volatile int g_zero = 0;
int* volatile g_null = nullptr;
volatile bool g_keepGoing = true;

__attribute__((noinline)) int CrashByIntegerDivision() {
    return 100 / g_zero;
}

__attribute__((noinline)) void CrashByNullWrite() {
    *g_null = 1;
}

__attribute__((noinline)) void CrashByIllegalInstruction() {
    __builtin_trap();
}

__attribute__((noinline)) void CrashByBreakpoint() {
    asm volatile("int3");
}

__attribute__((noinline)) void CrashByAbort() {
    std::abort();
}

// Each level keeps a kilobyte alive across the call, so the recursion cannot become a loop.
__attribute__((noinline)) int CrashByRecursion(int depth) {
    volatile char pad[1024];
    pad[depth % sizeof pad] = static_cast<char>(depth);
    if (!g_keepGoing)
        return pad[0];
    return CrashByRecursion(depth + 1) + pad[depth % sizeof pad];
}

void CrashOverflowingTheStack() {
    CrashByRecursion(0);
}

class CrashingQThread : public QThread {
public:
    explicit CrashingQThread(void (*crash)()) : m_crash(crash) {}

protected:
    void run() override { m_crash(); }

private:
    void (*m_crash)();
};

void InStdThread(void (*crash)()) {
    std::thread worker(crash);
    worker.join();
}

void InQThread(void (*crash)()) {
    CrashingQThread worker(crash);
    worker.start();
    worker.wait();
}

} // namespace

int main(int argc, char** argv) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (argc != 2)
        return 2;
    const char* how = argv[1];
    kvc::InstallCrashReport();
    kvc::StartLogger();
    WriteLog(0, "before the crash\n");

    if (std::strcmp(how, "divide") == 0)
        return CrashByIntegerDivision();
    if (std::strcmp(how, "null") == 0)
        CrashByNullWrite();
    else if (std::strcmp(how, "illegal") == 0)
        CrashByIllegalInstruction();
    else if (std::strcmp(how, "breakpoint") == 0)
        CrashByBreakpoint();
    else if (std::strcmp(how, "abort") == 0)
        CrashByAbort();
    else if (std::strcmp(how, "overflow") == 0)
        CrashOverflowingTheStack();
    else if (std::strcmp(how, "thread-null") == 0)
        InStdThread(CrashByNullWrite);
    else if (std::strcmp(how, "thread-overflow") == 0)
        InStdThread(CrashOverflowingTheStack);
    else if (std::strcmp(how, "qthread-null") == 0)
        InQThread(CrashByNullWrite);
    else if (std::strcmp(how, "qthread-overflow") == 0)
        InQThread(CrashOverflowingTheStack);
    else
        return 2;
    return 0;
}
