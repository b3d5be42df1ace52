#include "CrashReport.h"
#include "AppSettings.h"
#include "LogChannel.h"

#include <QByteArray>
#include <atomic>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <iterator>
#include <link.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

// Everything the handler touches is prepared at install time or lives in static storage: after a
// fault the heap, locks and stdio may be in any state, so the handler only reads memory, makes
// system calls and sends through the log channel's crash path.

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGFPE, SIGILL, SIGBUS, SIGABRT, SIGTRAP};
// Room for the handler itself, the unwinder and the log channel's crash path.
constexpr size_t kAltStackBytes = 128 * 1024;
// How far from a stack's lowest address a fault still counts as running off the stack: the
// kernel's gap below a growing main stack is 1 MiB, a thread's guard is a few pages.
constexpr uintptr_t kBelowStackLimit = 1024 * 1024;
constexpr uintptr_t kAboveStackLimit = 64 * 1024;
constexpr int kMaxFrames = 64;
// Frames of the handler and the signal trampoline above the faulting one.
constexpr int kMaxSkippedFrames = 32;
constexpr int kMaxMappedFiles = 32;

std::atomic<bool> g_installed{false};
std::atomic<pid_t> g_reportingThread{0};
struct sigaction g_previous[std::size(kCrashSignals)];
char g_version[1024];
char g_executablePath[4096];
// Lowest address of the thread's stack, 0 when unknown (threads started before installation).
thread_local uintptr_t t_stackLow __attribute__((tls_model("initial-exec"))) = 0;

// A line of the report, formatted without the C library's locale-aware and allocating printf.
class ReportLine {
public:
    ReportLine& Text(const char* text, size_t maxBytes = SIZE_MAX) {
        for (size_t i = 0; i < maxBytes && text[i] != '\0' && m_length < kCapacity; ++i)
            m_text[m_length++] = text[i];
        m_text[m_length] = '\0';
        return *this;
    }
    // Upper-case hexadecimal, zero-padded to at least width digits.
    ReportLine& Hex(uint64_t value, int width) {
        char digits[16];
        int count = 0;
        do {
            digits[count++] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        while (count < width && count < 16)
            digits[count++] = '0';
        while (count > 0 && m_length < kCapacity)
            m_text[m_length++] = digits[--count];
        m_text[m_length] = '\0';
        return *this;
    }
    void Log() {
        kvc::WriteLogAfterCrash(kvc::LogInfo, m_text);
        m_length = 0;
        m_text[0] = '\0';
    }

private:
    static constexpr size_t kCapacity = 1023;
    char m_text[kCapacity + 1] = {};
    size_t m_length = 0;
};

ReportLine g_line;

// --- Modules --------------------------------------------------------------------------------------

// The loaded object holding an address. _dl_find_object reads the dynamic linker's lock-free copy
// of the loaded objects' ranges and is async-signal-safe; dladdr and dl_iterate_phdr take the
// loader's lock, which the faulting thread may hold (a crash inside dlopen), and a snapshot taken
// at install would miss the plugins loaded later.
struct Module {
    const char* path;
    uintptr_t bias; // load address minus the file's link-time addresses
};

bool FindModule(uintptr_t address, Module& module) {
    dl_find_object found{};
    if (_dl_find_object(reinterpret_cast<void*>(address), &found) != 0 || found.dlfo_link_map == nullptr)
        return false;
    const link_map* map = found.dlfo_link_map;
    // The program itself has no name in the loader's list.
    const bool isProgram = map->l_name == nullptr || map->l_name[0] == '\0';
    module = {isProgram ? g_executablePath : map->l_name, map->l_addr};
    return true;
}

// An object file mapped read-only once per crash; mappings stay until the process ends. Mapping
// rather than reading into static buffers: the symbol tables of large objects outgrow any fixed
// buffer, and mmap is a plain system call.
struct MappedFile {
    const char* path;
    const unsigned char* data; // nullptr when the file could not be mapped
    size_t size;
};
MappedFile g_mapped[kMaxMappedFiles];
int g_mappedCount = 0;

const MappedFile* MapFile(const char* path) {
    for (int i = 0; i < g_mappedCount; ++i)
        if (g_mapped[i].path == path)
            return &g_mapped[i];
    if (g_mappedCount == kMaxMappedFiles)
        return nullptr;
    MappedFile& file = g_mapped[g_mappedCount++];
    file = {path, nullptr, 0};
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return &file;
    struct stat status {};
    if (fstat(fd, &status) == 0 && status.st_size >= static_cast<off_t>(sizeof(ElfW(Ehdr)))) {
        void* data = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (data != MAP_FAILED) {
            file.data = static_cast<const unsigned char*>(data);
            file.size = static_cast<size_t>(status.st_size);
        }
    }
    close(fd);
    return &file;
}

// The section headers of a mapped file after checking that they lie inside it.
struct Sections {
    const ElfW(Shdr) * headers = nullptr;
    unsigned count = 0;
};

Sections SectionsOf(const MappedFile& file) {
    if (file.data == nullptr)
        return {};
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(file.data);
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64 ||
        header->e_shentsize != sizeof(ElfW(Shdr)) || header->e_shoff > file.size ||
        (file.size - header->e_shoff) / sizeof(ElfW(Shdr)) < header->e_shnum)
        return {};
    return {reinterpret_cast<const ElfW(Shdr)*>(file.data + header->e_shoff), header->e_shnum};
}

// Section index (as readelf numbers them: 1 is the first after the null section), offset into
// that section, and module path; 0, 0 and "" when unknown.
struct LogicalAddress {
    unsigned section = 0;
    uint64_t offset = 0;
    const char* module = "";
};

LogicalAddress Locate(uintptr_t address) {
    Module module{};
    if (!FindModule(address, module))
        return {};
    const MappedFile* file = MapFile(module.path);
    if (file == nullptr)
        return {};
    const Sections sections = SectionsOf(*file);
    const uint64_t linked = address - module.bias;
    for (unsigned i = 1; i < sections.count; ++i) {
        const ElfW(Shdr)& section = sections.headers[i];
        if ((section.sh_flags & SHF_ALLOC) != 0 && linked >= section.sh_addr &&
            linked <= section.sh_addr + section.sh_size)
            return {i, linked - section.sh_addr, module.path};
    }
    return {};
}

// The function symbol holding lookup (a link-time address inside module's file), from the
// static symbol table when the file keeps one, else the dynamic one.
struct Symbol {
    const char* name = nullptr;
    size_t nameMax = 0; // the name ends at a NUL or after this many bytes
    uint64_t start = 0;
};

Symbol FindSymbol(const MappedFile& file, uint64_t lookup) {
    const Sections sections = SectionsOf(file);
    const ElfW(Shdr)* table = nullptr;
    for (uint32_t wanted : {SHT_SYMTAB, SHT_DYNSYM}) {
        for (unsigned i = 1; i < sections.count && table == nullptr; ++i)
            if (sections.headers[i].sh_type == wanted)
                table = &sections.headers[i];
        if (table != nullptr)
            break;
    }
    if (table == nullptr || table->sh_link >= sections.count || table->sh_offset > file.size ||
        file.size - table->sh_offset < table->sh_size)
        return {};
    const ElfW(Shdr)& strings = sections.headers[table->sh_link];
    if (strings.sh_offset > file.size || file.size - strings.sh_offset < strings.sh_size)
        return {};
    const auto* symbols = reinterpret_cast<const ElfW(Sym)*>(file.data + table->sh_offset);
    const size_t count = table->sh_size / sizeof(ElfW(Sym));
    for (size_t i = 0; i < count; ++i) {
        const ElfW(Sym)& symbol = symbols[i];
        const int type = ELF64_ST_TYPE(symbol.st_info);
        if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_shndx == SHN_UNDEF ||
            lookup < symbol.st_value || lookup - symbol.st_value >= symbol.st_size ||
            symbol.st_name >= strings.sh_size)
            continue;
        return {reinterpret_cast<const char*>(file.data + strings.sh_offset + symbol.st_name),
                strings.sh_size - symbol.st_name, symbol.st_value};
    }
    return {};
}

// --- Call stack -----------------------------------------------------------------------------------

struct Frame {
    uintptr_t pc;
    uintptr_t cfa;   // the frame's canonical frame address: the caller's stack pointer before the call
    bool beforeInsn; // pc is the faulting instruction itself, not a return address
};

struct StackWalk {
    uintptr_t faultPc;
    int skipped;
    int count;
    Frame frames[kMaxFrames];
};
StackWalk g_walk;

// libgcc's unwinder follows the kernel's signal frame through the C library's restorer, so the
// frames above the fault are the handler's own; the walk keeps frames from the faulting pc on.
// libgcc finds unwind tables through _dl_find_object, which takes no lock.
_Unwind_Reason_Code CollectFrame(_Unwind_Context* context, void* argument) {
    auto& walk = *static_cast<StackWalk*>(argument);
    int beforeInsn = 0;
    const uintptr_t pc = _Unwind_GetIPInfo(context, &beforeInsn);
    if (walk.count == 0 && !(pc == walk.faultPc && beforeInsn != 0))
        return ++walk.skipped < kMaxSkippedFrames ? _URC_NO_REASON : _URC_END_OF_STACK;
    if (walk.count > 0 && pc == 0) // the outermost frame's return address
        return _URC_END_OF_STACK;
    walk.frames[walk.count++] = {pc, _Unwind_GetCFA(context), beforeInsn != 0};
    return walk.count < kMaxFrames ? _URC_NO_REASON : _URC_END_OF_STACK;
}

void LogFrame(const Frame& frame) {
    g_line.Hex(frame.pc, 16).Text("  ").Hex(frame.cfa, 16).Text("  ");
    // A return address may already lie past its call's function: look up the call instruction.
    const uintptr_t lookup = frame.beforeInsn ? frame.pc : frame.pc - 1;
    Module module{};
    const MappedFile* file = FindModule(lookup, module) ? MapFile(module.path) : nullptr;
    const Symbol symbol = file != nullptr ? FindSymbol(*file, lookup - module.bias) : Symbol{};
    if (symbol.name != nullptr && symbol.name[0] != '\0') {
        g_line.Text(symbol.name, symbol.nameMax).Text("+").Hex(frame.pc - module.bias - symbol.start, 1);
    } else {
        const LogicalAddress logical = Locate(frame.pc);
        g_line.Hex(logical.section, 4).Text(":").Hex(logical.offset, 8).Text(" ").Text(logical.module);
    }
    g_line.Text("\n").Log();
}

void LogCallStack(const mcontext_t& registers) {
    g_line.Text("\nCall stack:\n").Log();
    g_line.Text("Address           Frame\n").Log();
    g_walk.faultPc = static_cast<uintptr_t>(registers.gregs[REG_RIP]);
    g_walk.skipped = 0;
    g_walk.count = 0;
    _Unwind_Backtrace(CollectFrame, &g_walk);
    if (g_walk.count == 0) // the unwinder lost the way: at least the faulting pc
        g_walk.frames[g_walk.count++] = {g_walk.faultPc, static_cast<uintptr_t>(registers.gregs[REG_RSP]),
                                         true};
    for (int i = 0; i < g_walk.count; ++i)
        LogFrame(g_walk.frames[i]);
    g_line.Text("\n").Log();
}

// --- Report ---------------------------------------------------------------------------------------

// Segment registers the signal context does not carry, read in the handler.
uint16_t DataSegment() {
    uint16_t value = 0;
    asm volatile("mov %%ds, %0" : "=r"(value));
    return value;
}

uint16_t ExtraSegment() {
    uint16_t value = 0;
    asm volatile("mov %%es, %0" : "=r"(value));
    return value;
}

uint16_t StackSegment() {
    uint16_t value = 0;
    asm volatile("mov %%ss, %0" : "=r"(value));
    return value;
}

bool NearStackLimit(uintptr_t fault, uintptr_t stackPointer) {
    if (t_stackLow != 0)
        return fault + kBelowStackLimit >= t_stackLow && fault < t_stackLow + kAboveStackLimit;
    // Unknown stack: a fault just below the stack pointer is the stack running into its guard.
    return fault < stackPointer + 4096 && fault + kAboveStackLimit >= stackPointer;
}

void LogReport(int signal, const siginfo_t& info, const ucontext_t& context) {
    const greg_t* r = context.uc_mcontext.gregs;
    const auto reg = [r](int index) { return static_cast<uint64_t>(r[index]); };

    g_line.Text("Current Version: ").Text(g_version).Text("\n").Log();
    g_line.Text("//=====================================================\n").Log();

    const bool overflow =
        signal == SIGSEGV && NearStackLimit(reinterpret_cast<uintptr_t>(info.si_addr), reg(REG_RSP));
    const kvc::CrashException exception = kvc::DescribeCrash(signal, info.si_code, overflow);
    g_line.Text("Exception code: ").Hex(exception.code, 8).Text(" ").Text(exception.name).Text("\n").Log();

    const LogicalAddress fault = Locate(reg(REG_RIP));
    g_line.Text("Fault address:  ").Hex(reg(REG_RIP), 16).Text(" ").Hex(fault.section, 2).Text(":");
    g_line.Hex(fault.offset, 8).Text(" ").Text(fault.module).Text("\n").Log();

    g_line.Text("\nRegisters:\n").Log();
    g_line.Text("RAX:").Hex(reg(REG_RAX), 16).Text("\nRBX:").Hex(reg(REG_RBX), 16);
    g_line.Text("\nRCX:").Hex(reg(REG_RCX), 16).Text("\nRDX:").Hex(reg(REG_RDX), 16);
    g_line.Text("\nRSI:").Hex(reg(REG_RSI), 16).Text("\nRDI:").Hex(reg(REG_RDI), 16).Text("\n").Log();
    g_line.Text("R8:").Hex(reg(REG_R8), 16).Text("\nR9:").Hex(reg(REG_R9), 16);
    g_line.Text("\nR10:").Hex(reg(REG_R10), 16).Text("\nR11:").Hex(reg(REG_R11), 16);
    g_line.Text("\nR12:").Hex(reg(REG_R12), 16).Text("\nR13:").Hex(reg(REG_R13), 16);
    g_line.Text("\nR14:").Hex(reg(REG_R14), 16).Text("\nR15:").Hex(reg(REG_R15), 16).Text("\n").Log();

    // The kernel packs CS, GS, FS and (with UC_SIGCONTEXT_SS) SS into one word; DS and ES are not
    // saved in 64-bit mode but are the same for every thread.
    const uint64_t packed = reg(REG_CSGSFS);
    constexpr unsigned long kContextHasSs = 0x2;
    const uint16_t ss =
        (context.uc_flags & kContextHasSs) != 0 ? static_cast<uint16_t>(packed >> 48) : StackSegment();
    g_line.Text("CS:RIP:").Hex(packed & 0xFFFF, 4).Text(":").Hex(reg(REG_RIP), 16).Text("\n").Log();
    g_line.Text("SS:RSP:").Hex(ss, 4).Text(":").Hex(reg(REG_RSP), 16);
    g_line.Text("  RBP:").Hex(reg(REG_RBP), 16).Text("\n").Log();
    g_line.Text("DS:").Hex(DataSegment(), 4).Text("  ES:").Hex(ExtraSegment(), 4);
    g_line.Text("  FS:").Hex((packed >> 32) & 0xFFFF, 4).Text("  GS:").Hex((packed >> 16) & 0xFFFF, 4);
    g_line.Text("\n").Log();
    g_line.Text("Flags:").Hex(reg(REG_EFL) & 0xFFFFFFFF, 8).Text("\n").Log();

    LogCallStack(context.uc_mcontext);
}

// Ends the process the way the signal would have without the report.
[[noreturn]] void RaiseWithDefaultAction(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // The signal is blocked while the handler runs: it stays pending until unblocked here.
    raise(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + signal); // not reached
}

void OnCrash(int signal, siginfo_t* info, void* context) {
    const auto self = static_cast<pid_t>(syscall(SYS_gettid));
    pid_t expected = 0;
    if (!g_reportingThread.compare_exchange_strong(expected, self)) {
        if (expected == self) // the report itself failed: no second attempt
            RaiseWithDefaultAction(signal);
        for (;;) // another thread reports and then ends the process
            pause();
    }
    LogReport(signal, *info, *static_cast<const ucontext_t*>(context));
    // Without a running logger this returns at once.
    kvc::StopLoggerAfterCrash("Abort By Unknow Error");
    RaiseWithDefaultAction(signal);
}

// --- Alternate stacks -----------------------------------------------------------------------------

// Gives the calling thread an alternate signal stack (with a guard page below it) unless it has one
// that is large enough, so the handler still runs when the thread's own stack is exhausted.
// Returns the mapping to release when the thread ends, or nullptr.
void* AddAltStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_size >= kAltStackBytes)
        return nullptr;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapping =
        mmap(nullptr, kAltStackBytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    mprotect(mapping, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + page;
    stack.ss_size = kAltStackBytes;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(mapping, kAltStackBytes + page);
        return nullptr;
    }
    return mapping;
}

void RemoveAltStack(void* mapping) {
    if (mapping == nullptr)
        return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(mapping, kAltStackBytes + static_cast<size_t>(sysconf(_SC_PAGESIZE)));
}

void RememberStackLimit() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0)
        t_stackLow = reinterpret_cast<uintptr_t>(low);
    pthread_attr_destroy(&attributes);
}

struct ThreadStart {
    void* (*routine)(void*);
    void* argument;
};

// The alternate stack of a thread started through pthread_create; released when the thread ends,
// also through pthread_exit or cancellation, which unwind the thread's frames.
class ThreadAltStack {
public:
    ThreadAltStack() : m_mapping(AddAltStack()) { RememberStackLimit(); }
    ~ThreadAltStack() { RemoveAltStack(m_mapping); }
    ThreadAltStack(const ThreadAltStack&) = delete;
    ThreadAltStack& operator=(const ThreadAltStack&) = delete;

private:
    void* m_mapping;
};

void* RunWithAltStack(void* argument) {
    const ThreadStart start = *static_cast<ThreadStart*>(argument);
    delete static_cast<ThreadStart*>(argument);
    ThreadAltStack stack;
    return start.routine(start.argument);
}

using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

CreateThread NextCreateThread() {
    static const auto next = reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
    return next;
}

// Leaves the signal actions as they were before installation during static shut-down, when the
// logger has already ended.
struct RestoreAtExit {
    ~RestoreAtExit() {
        if (!g_installed)
            return;
        for (size_t i = 0; i < std::size(kCrashSignals); ++i)
            sigaction(kCrashSignals[i], &g_previous[i], nullptr);
    }
} g_restoreAtExit;

} // namespace

// Every thread needs its own alternate signal stack, and neither the C library nor Qt offers a hook
// that runs in each new thread. The program's own pthread_create takes precedence over the C
// library's for every caller (std::thread, QThread, FFmpeg's workers) and wraps the thread's start
// routine; it passes through until the crash report is installed.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) {
    const CreateThread next = NextCreateThread();
    if (next == nullptr)
        return EAGAIN;
    if (!g_installed)
        return next(thread, attributes, routine, argument);
    auto* start = new (std::nothrow) ThreadStart{routine, argument};
    if (start == nullptr)
        return next(thread, attributes, routine, argument);
    const int result = next(thread, attributes, RunWithAltStack, start);
    if (result != 0)
        delete start;
    return result;
}

namespace kvc {

CrashException DescribeCrash(int signal, int siCode, bool nearStackLimit) {
    switch (signal) {
    case SIGFPE:
        switch (siCode) {
        case FPE_INTDIV:
            return {0xC0000094, "INT_DIVIDE_BY_ZERO"};
        case FPE_INTOVF:
            return {0xC0000095, "INT_OVERFLOW"};
        case FPE_FLTDIV:
            return {0xC000008E, "FLT_DIVIDE_BY_ZERO"};
        case FPE_FLTOVF:
            return {0xC0000091, "FLT_OVERFLOW"};
        case FPE_FLTUND:
            return {0xC0000093, "FLT_UNDERFLOW"};
        case FPE_FLTRES:
            return {0xC000008F, "FLT_INEXACT_RESULT"};
        case FPE_FLTINV:
            return {0xC0000090, "FLT_INVALID_OPERATION"};
        case FPE_FLTSUB:
            return {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"};
        }
        break;
    case SIGSEGV:
        return nearStackLimit ? CrashException{0xC00000FD, "STACK_OVERFLOW"}
                              : CrashException{0xC0000005, "ACCESS_VIOLATION"};
    case SIGILL:
        return siCode == ILL_PRVOPC ? CrashException{0xC0000096, "PRIV_INSTRUCTION"}
                                    : CrashException{0xC000001D, "ILLEGAL_INSTRUCTION"};
    case SIGTRAP:
        return siCode == TRAP_TRACE ? CrashException{0x80000004, "SINGLE_STEP"}
                                    : CrashException{0x80000003, "BREAKPOINT"};
    case SIGBUS:
        return siCode == BUS_ADRALN ? CrashException{0x80000002, "DATATYPE_MISALIGNMENT"}
                                    : CrashException{0xC0000006, "IN_PAGE_ERROR"};
    }
    // sigdescr_np reads a constant table: unlike strsignal it neither allocates nor localises.
    const char* description = sigdescr_np(signal);
    return {static_cast<uint32_t>(signal), description != nullptr ? description : ""};
}

void InstallCrashReport() {
    static std::atomic<bool> started{false};
    if (started.exchange(true))
        return;

    if (const auto title = ReadLink(QStringLiteral("Title"))) {
        const QByteArray utf8 = title->toUtf8();
        std::strncpy(g_version, utf8.constData(), sizeof g_version - 1);
    }
    const ssize_t length = readlink("/proc/self/exe", g_executablePath, sizeof g_executablePath - 1);
    g_executablePath[length > 0 ? length : 0] = '\0';

    // Loads and prepares the unwinder now: its first use may allocate.
    StackWalk warmUp{};
    _Unwind_Backtrace(CollectFrame, &warmUp);
    NextCreateThread();

    AddAltStack(); // the main thread's, kept for the life of the process
    RememberStackLimit();

    struct sigaction action {};
    action.sa_sigaction = OnCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A second fault while reporting then ends the process at once instead of re-entering.
    sigemptyset(&action.sa_mask);
    for (int signal : kCrashSignals)
        sigaddset(&action.sa_mask, signal);
    for (size_t i = 0; i < std::size(kCrashSignals); ++i)
        sigaction(kCrashSignals[i], &action, &g_previous[i]);
    g_installed = true;
}

} // namespace kvc
