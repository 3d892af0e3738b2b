/*
 * Walks a thread's stack with the debug-help library and turns each frame into a line of text.
 * ShowCallstack drives it: the first successful call initializes the library and registers the
 * process's modules, and after that each frame goes through FillEntry to OnCallstackEntry, one
 * step late so that the last can be marked. The option bits decide which lookups are made for a
 * frame. The On... methods format what they are given and pass it to OnOutput, the one way out for
 * text. Frames travel in the members current_ and held_, so one object cannot serve two walks at
 * once.
 */
#include "crash/stack_walker.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "win/debugapi.h"
#include "win/format.h"
#include "win/kernel.h"
#include "win/psapi.h"
#include "win/system.h"

namespace {

// Sizes the module array in LoadModules; modules beyond this number are left out.
constexpr DWORD kMaxModules = 1024;
constexpr const char* kSymbolServer = "http://msdl.microsoft.com/download/symbols";

// Indexed by the library's SymType value, so the order must match that enumeration, from SymNone
// to SymVirtual.
const char* const kSymTypeNames[] = {"-nosymbols-", "COFF", "CV", "PDB", "-exported-", "-deferred-", "SYM", "DIA", "Virtual"};

// Appends `part` and a ';' when there is room; the path stays terminated.
void AppendPathPart(char* path, const char* part) {
    if (!part || !*part) return;
    const std::size_t used = std::strlen(path);
    const std::size_t length = std::strlen(part);
    // The 2 is for the ';' and the terminator. A part that does not fit is dropped whole, never
    // cut, and a shorter one after it may still go in.
    if (used + length + 2 >= static_cast<std::size_t>(StackWalker::kSymbolPathLength)) return;
    std::memcpy(path + used, part, length);
    path[used + length] = ';';
    path[used + length + 1] = '\0';
}

// The destination must hold kNameLength characters. Longer text is cut, and a null source gives an
// empty string.
void Copy(char* destination, const char* source) {
    if (destination == source) return;
    std::size_t i = 0;
    for (; source && source[i] && i < StackWalker::kNameLength - 1; ++i) destination[i] = source[i];
    destination[i] = '\0';
}

}  // namespace

// LoadDebugHelp refuses to start unless this holds, because the other methods use these pointers
// without checking them.
bool StackWalker::DebugHelpEntryPoints::Complete() const {
    return symInitialize && symCleanup && stackWalk64 && symGetOptions && symSetOptions && symFunctionTableAccess64 &&
           symGetLineFromAddr64 && symGetModuleBase64 && symGetModuleInfo64 && symGetSymFromAddr64 &&
           unDecorateSymbolName && symLoadModule64 && symGetSearchPath;
}

StackWalker::DebugHelpEntryPoints StackWalker::PlatformDebugHelp() {
    DebugHelpEntryPoints entry;
    entry.symInitialize = &::SymInitialize;
    entry.symCleanup = &::SymCleanup;
    entry.stackWalk64 = &::StackWalk64;
    entry.symGetOptions = &::SymGetOptions;
    entry.symSetOptions = &::SymSetOptions;
    entry.symFunctionTableAccess64 = &::SymFunctionTableAccess64;
    entry.symGetLineFromAddr64 = &::SymGetLineFromAddr64;
    entry.symGetModuleBase64 = &::SymGetModuleBase64;
    entry.symGetModuleInfo64 = &::SymGetModuleInfo64;
    entry.symGetSymFromAddr64 = &::SymGetSymFromAddr64;
    entry.unDecorateSymbolName = &::UnDecorateSymbolName;
    entry.symLoadModule64 = &::SymLoadModule64;
    entry.symGetSearchPath = &::SymGetSearchPath;
    return entry;
}

// A symbol path switches SymBuildPath on by itself: only BuildSymbolPath reads the path, and
// without that option it would not be called.
StackWalker::StackWalker(int options, LPCSTR symbolPath, DWORD processId, HANDLE process)
    : helper_(PlatformDebugHelp()),
      process_(process ? process : GetCurrentProcess()),
      processId_(processId ? processId : GetCurrentProcessId()),
      symbolPath_(symbolPath),
      options_(symbolPath ? options | SymBuildPath : options) {}

// Cleans up only after a successful symInitialize, the one place that leads to helperLoaded_ being
// set.
StackWalker::~StackWalker() {
    if (helperLoaded_) helper_.symCleanup(process_);
}

// Joins the search folders with ';' into a buffer of kSymbolPathLength characters. The library
// searches from left to right, so the caller's own path goes first and the symbol server last.
void StackWalker::BuildSymbolPath(char* path) const {
    path[0] = '\0';
    if (symbolPath_) AppendPathPart(path, symbolPath_);
    AppendPathPart(path, ".");
    char folder[1024];
    if (::getcwd(folder, sizeof(folder))) AppendPathPart(path, folder);
    // readlink does not terminate its result, so one byte is kept free for the '\0' set below.
    // Cutting at the last slash leaves the program's folder.
    ssize_t n = ::readlink("/proc/self/exe", folder, sizeof(folder) - 1);
    if (n > 0) {
        folder[n] = '\0';
        if (char* slash = std::strrchr(folder, '/')) *slash = '\0';
        AppendPathPart(path, folder);
    }
    AppendPathPart(path, std::getenv("_NT_SYMBOL_PATH"));
    AppendPathPart(path, std::getenv("_NT_ALTERNATE_SYMBOL_PATH"));
    if (const char* systemRoot = std::getenv("SYSTEMROOT")) {
        AppendPathPart(path, systemRoot);
        char system32[1024];
        qv::FormatNarrowBounded(system32, sizeof(system32), "%s\\system32", systemRoot);
        AppendPathPart(path, system32);
    }
    if (options_ & SymUseSymSrv) {
        const char* drive = std::getenv("SYSTEMDRIVE");
        char server[1024];
        qv::FormatNarrowBounded(server, sizeof(server), "SRV*%s\\websymbols*%s", drive ? drive : "c:", kSymbolServer);
        AppendPathPart(path, server);
    }
    // No trailing separator.
    const std::size_t used = std::strlen(path);
    // AppendPathPart ends each part with a ';', so exactly one is left over.
    if (used && path[used - 1] == ';') path[used - 1] = '\0';
}

// May be called again: after a success it returns at once, so the process is not initialized
// twice, and after a failure it tries afresh.
bool StackWalker::LoadDebugHelp() {
    if (helperLoaded_) return true;
    if (!helper_.Complete()) return false;
    char path[kSymbolPathLength];
    path[0] = '\0';
    if (options_ & SymBuildPath) BuildSymbolPath(path);
    // An empty path is passed as null, which makes the library use its default search path. FALSE
    // keeps it from loading the modules itself; LoadModules does that.
    if (!helper_.symInitialize(process_, path[0] ? path : nullptr, FALSE)) {
        OnDbgHelpErr("Error while initializing dbghelp.dll", GetLastError(), 0);
        return false;
    }
    helperLoaded_ = true;
    DWORD symOptions = helper_.symGetOptions();
    symOptions |= SYMOPT_LOAD_LINES | SYMOPT_FAIL_CRITICAL_ERRORS;
    // The call returns the options now in force, and those are what OnSymInit reports.
    symOptions = helper_.symSetOptions(symOptions);
    char searchPath[kSymbolPathLength] = {};
    helper_.symGetSearchPath(process_, searchPath, sizeof(searchPath));
    char userName[256] = "?";
    WCHAR wideUser[128];
    DWORD userLength = 128;
    if (GetUserNameW(wideUser, &userLength)) {
        std::size_t i = 0;
        // The user name only goes into a log line, so characters outside ASCII become '?'.
        for (; i < sizeof(userName) - 1 && wideUser[i]; ++i)
            userName[i] = wideUser[i] < 0x80 ? static_cast<char>(wideUser[i]) : '?';
        userName[i] = '\0';
    }
    OnSymInit(searchPath, symOptions, userName);
    return true;
}

// Registers each module with the library, so that addresses can be matched to symbols.
// ShowCallstack ignores the result: the walk goes on without modules, and loading is not tried
// again.
bool StackWalker::LoadModules() {
    HMODULE modules[kMaxModules];
    DWORD needed = 0;
    if (!EnumProcessModules(process_, modules, sizeof(modules), &needed)) {
        OnDbgHelpErr("EnumProcessModules", GetLastError(), 0);
        return false;
    }
    // The size returned covers all modules, even those that did not fit: with 1500 loaded, only
    // the first 1024 entries of the array are filled.
    const DWORD count = needed / sizeof(HMODULE) < kMaxModules ? needed / sizeof(HMODULE) : kMaxModules;
    for (DWORD i = 0; i < count; ++i) {
        MODULEINFO info;
        char image[kNameLength];
        char name[kNameLength];
        // A module that cannot be queried is skipped alone; the rest are still registered.
        if (!GetModuleInformation(process_, modules[i], &info, sizeof(info)) ||
            !GetModuleFileNameExA(process_, modules[i], image, sizeof(image)) ||
            !GetModuleBaseNameA(process_, modules[i], name, sizeof(name)))
            continue;
        const auto base = reinterpret_cast<DWORD64>(info.lpBaseOfDll);
        const DWORD64 loaded = helper_.symLoadModule64(process_, nullptr, image, name, base, info.SizeOfImage);
        // The error code is read at once, before another call can replace it.
        const DWORD result = loaded ? ERROR_SUCCESS : GetLastError();
        IMAGEHLP_MODULE64 module;
        const char* symType = "-unknown-";
        const char* pdbName = "";
        if (helper_.symGetModuleInfo64(process_, base, &module)) {
            symType = module.SymType < SymVirtual + 1 ? kSymTypeNames[module.SymType] : "-unknown-";
            pdbName = module.LoadedPdbName;
        }
        // FIXME: no version resources for modules yet (the build does not write them).
        OnLoadModule(image, name, base, info.SizeOfImage, result, symType, pdbName, 0);
    }
    return count > 0;
}

// Starts from an empty entry, so nothing of the previous frame remains. A failed lookup leaves its
// fields empty, and OnCallstackEntry puts placeholder text there. A missing line is not reported
// as an error, unlike a missing symbol or module.
void StackWalker::FillEntry(DWORD64 address, CallstackEntry& entry) {
    entry = CallstackEntry{};
    entry.offset = address;
    if (options_ & RetrieveSymbol) {
        // The library writes the name past the end of the structure, so the buffer has kNameLength
        // extra bytes. The alignment makes the cast below valid.
        alignas(IMAGEHLP_SYMBOL64) char storage[sizeof(IMAGEHLP_SYMBOL64) + kNameLength];
        auto* symbol = reinterpret_cast<IMAGEHLP_SYMBOL64*>(storage);
        *symbol = IMAGEHLP_SYMBOL64{};
        // One less than the space, which leaves room for the terminator.
        symbol->MaxNameLength = kNameLength - 1;
        if (helper_.symGetSymFromAddr64(process_, address, &entry.offsetFromSmybol, symbol)) {
            Copy(entry.name, symbol->Name);
            helper_.unDecorateSymbolName(symbol->Name, entry.undName, kNameLength, UNDNAME_NAME_ONLY);
            helper_.unDecorateSymbolName(symbol->Name, entry.undFullName, kNameLength, UNDNAME_COMPLETE);
        } else {
            OnDbgHelpErr("SymGetSymFromAddr64", GetLastError(), address);
        }
    }
    if (options_ & RetrieveLine) {
        IMAGEHLP_LINE64 line;
        if (helper_.symGetLineFromAddr64(process_, address, &entry.offsetFromLine, &line)) {
            entry.lineNumber = line.LineNumber;
            Copy(entry.lineFileName, line.FileName);
        }
    }
    if (options_ & RetrieveModuleInfo) {
        IMAGEHLP_MODULE64 module;
        if (helper_.symGetModuleInfo64(process_, address, &module)) {
            entry.symType = module.SymType;
            entry.symTypeString = module.SymType < SymVirtual + 1 ? kSymTypeNames[module.SymType] : nullptr;
            Copy(entry.moduleName, module.ModuleName);
            entry.baseOfImage = module.BaseOfImage;
            Copy(entry.loadedImageName, module.LoadedImageName);
        } else {
            OnDbgHelpErr("SymGetModuleInfo64", GetLastError(), address);
        }
    }
}

// Returns FALSE only when the debug-help library cannot be started; a walk that finds no frame
// still returns TRUE. With a null context it walks from this function itself.
BOOL StackWalker::ShowCallstack(HANDLE thread, const CONTEXT* context, PREAD_PROCESS_MEMORY_ROUTINE64 readMemory,
                                LPVOID userData) {
    if (!modulesLoaded_) {
        if (!LoadDebugHelp()) return FALSE;
        LoadModules();
        modulesLoaded_ = TRUE;
    }
    // The walk changes the context as it unwinds, so it works on a copy and the caller's fault
    // context stays intact.
    CONTEXT walking;
    if (context) walking = *context;
    else RtlCaptureContext(&walking);

    STACKFRAME64 frame{};
    bool holding = false;
    // Counts the frames already sent. Frames A, B and C go out as firstEntry, nextEntry and
    // lastEntry; a single frame goes out as lastEntry only.
    int reported = 0;
    // No real stack address has this value, so the first frame cannot pass for an endless one.
    DWORD64 previousStack = ~DWORD64{0};
    for (int frameNumber = 0; frameNumber < kMaxFrames; ++frameNumber) {
        if (!helper_.stackWalk64(IMAGE_FILE_MACHINE_AMD64, process_, thread, &frame, &walking, readMemory,
                                 helper_.symFunctionTableAccess64, helper_.symGetModuleBase64, nullptr))
            break;
        // A frame that returns to its own address is a recursion unless the
        // walk stopped moving up the stack; only then is the stack endless.
        if (frame.AddrPC.Offset == frame.AddrReturn.Offset && frame.AddrStack.Offset == previousStack) {
            OnDbgHelpErr("StackWalk64-Endless-Callstack!", 0, frame.AddrPC.Offset);
            break;
        }
        // Set before frames without an address are skipped, so that the check above compares with
        // the frame directly before, whether reported or not.
        previousStack = frame.AddrStack.Offset;
        if (frame.AddrPC.Offset == 0) continue;  // no valid entry
        FillEntry(frame.AddrPC.Offset, current_);
        // Each frame is reported once: the one held is sent when the next
        // arrives, and the last with the type that says so.
        if (holding) OnCallstackEntry(reported++ == 0 ? firstEntry : nextEntry, held_);
        held_ = current_;
        holding = true;
    }
    if (holding) OnCallstackEntry(lastEntry, held_);
    return TRUE;
}

void StackWalker::OnSymInit(LPCSTR searchPath, DWORD symOptions, LPCSTR userName) {
    char buffer[kSymbolPathLength + 256];
    qv::FormatNarrowBounded(buffer, sizeof(buffer), "SymInit: Symbol-SearchPath: '%s', symOptions: %d, UserName: '%s'\n",
                            searchPath, symOptions, userName);
    OnOutput(buffer);
    struct utsname names {};
    unsigned major = 0, minor = 0, build = 0;
    // Parsing stops at the first character that does not fit: "6.8.0-45-generic" gives 6, 8 and 0.
    // Numbers that cannot be read stay 0.
    if (::uname(&names) == 0) std::sscanf(names.release, "%u.%u.%u", &major, &minor, &build);
    qv::FormatNarrowBounded(buffer, sizeof(buffer), "OS-Version: %d.%d.%d (%s) 0x%x-0x%x\n", major, minor, build,
                            names.version, 0, 0);
    OnOutput(buffer);
}

void StackWalker::OnLoadModule(LPCSTR img, LPCSTR mod, DWORD64 baseAddr, DWORD size, DWORD result, LPCSTR symType,
                               LPCSTR pdbName, ULONGLONG fileVersion) {
    char buffer[3 * kNameLength];
    const int written = qv::FormatNarrowBounded(buffer, sizeof(buffer),
                                                "%s:%s (%p), size: %d (result: %d), SymType: '%s', PDB: '%s'", img, mod,
                                                reinterpret_cast<void*>(baseAddr), size, result, symType, pdbName);
    // A negative result gives no usable length, so the text's own length is taken instead.
    std::size_t used = written > 0 ? static_cast<std::size_t>(written) : std::strlen(buffer);
    // The version packs four 16-bit numbers, highest first: 0x0001000200030004 prints as 1.2.3.4.
    // The max keeps a failed format from moving the write position back.
    if (options_ & RetrieveFileVersion)
        used += std::max(0, qv::FormatNarrowBounded(buffer + used, sizeof(buffer) - used, ", fileVersion: %d.%d.%d.%d",
                                                    static_cast<DWORD>(fileVersion >> 48),
                                                    static_cast<DWORD>((fileVersion >> 32) & 0xFFFF),
                                                    static_cast<DWORD>((fileVersion >> 16) & 0xFFFF),
                                                    static_cast<DWORD>(fileVersion & 0xFFFF)));
    // The newline is added last because the version part is optional.
    qv::FormatNarrowBounded(buffer + used, sizeof(buffer) - used, "\n");
    OnOutput(buffer);
}

// Changes the entry it is given. The later copies win, so the name ends up as the full undecorated
// form, else the short one, else the raw symbol, else the placeholder.
void StackWalker::OnCallstackEntry(CallstackEntryType eType, CallstackEntry& entry) {
    if (entry.offset == 0) return;
    if (entry.name[0] == '\0') Copy(entry.name, "(function-name not available)");
    if (entry.undName[0] != '\0') Copy(entry.name, entry.undName);
    if (entry.undFullName[0] != '\0') Copy(entry.name, entry.undFullName);
    if (entry.lineFileName[0] == '\0') Copy(entry.lineFileName, "(filename not available)");
    if (entry.moduleName[0] == '\0') Copy(entry.moduleName, "(module-name not available)");
    char buffer[4 * kNameLength];
    // With a line number the output is "file (line): name"; without one, the address and module
    // are printed so that the frame can still be located.
    if (entry.lineNumber != 0)
        qv::FormatNarrowBounded(buffer, sizeof(buffer), "%s (%d): %s\n", entry.lineFileName, entry.lineNumber, entry.name);
    else
        qv::FormatNarrowBounded(buffer, sizeof(buffer), "%p (%s): %s: %s\n", reinterpret_cast<void*>(entry.offset),
                                entry.moduleName, entry.lineFileName, entry.name);
    OnOutput(buffer);
}

// The endless-stack report also comes through here, with error code 0 because no call failed.
void StackWalker::OnDbgHelpErr(LPCSTR szFuncName, DWORD gle, DWORD64 addr) {
    char buffer[kNameLength + 128];
    qv::FormatNarrowBounded(buffer, sizeof(buffer), "ERROR: %s, GetLastError: %d (Address: %p)\n", szFuncName, gle,
                            reinterpret_cast<void*>(addr));
    OnOutput(buffer);
}

void StackWalker::OnOutput(LPCSTR szText) { OutputDebugStringA(szText); }
