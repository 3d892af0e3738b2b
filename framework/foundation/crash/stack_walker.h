// The call-stack walker: loads the debug-help entry points, builds the symbol
// path, reports the modules and walks a thread's stack frame by frame,
// handing every frame to OnCallstackEntry. Subclasses replace the hooks.
//
// Crash path: a walker made for a report walks the faulting thread on the
// fault's own stack; it uses no heap (fixed buffers) and asks the platform
// only for async-signal-safe calls, except that the base hooks format with
// the layer's bounded printf and undecorate names (allocating) when option
// 0x1 asks for symbols.
#pragma once

#include "win/dbghelp.h"
#include "win/types.h"

class StackWalker {
public:
    enum StackWalkOptions : int {
        RetrieveSymbol = 0x1,
        RetrieveLine = 0x2,
        RetrieveModuleInfo = 0x4,
        RetrieveFileVersion = 0x8,
        SymBuildPath = 0x10,
        SymUseSymSrv = 0x20,
        RetrieveVerbose = 0xF,
        OptionsAll = 0x3F,
    };

    static constexpr int kNameLength = 1024;
    // A walk never reports more frames than this (a runaway or corrupt stack).
    static constexpr int kMaxFrames = 256;
    static constexpr int kSymbolPathLength = 4096;

    enum CallstackEntryType { firstEntry, nextEntry, lastEntry };

    struct CallstackEntry {
        DWORD64 offset = 0;  // 0: no valid entry
        CHAR name[kNameLength] = {};
        CHAR undName[kNameLength] = {};
        CHAR undFullName[kNameLength] = {};
        DWORD64 offsetFromSmybol = 0;
        DWORD offsetFromLine = 0;
        DWORD lineNumber = 0;
        CHAR lineFileName[kNameLength] = {};
        DWORD symType = 0;
        LPCSTR symTypeString = nullptr;
        CHAR moduleName[kNameLength] = {};
        DWORD64 baseOfImage = 0;
        CHAR loadedImageName[kNameLength] = {};
    };

    // The debug-help entry points the walker uses (all must be present).
    struct DebugHelpEntryPoints {
        decltype(&::SymInitialize) symInitialize = nullptr;
        decltype(&::SymCleanup) symCleanup = nullptr;
        decltype(&::StackWalk64) stackWalk64 = nullptr;
        decltype(&::SymGetOptions) symGetOptions = nullptr;
        decltype(&::SymSetOptions) symSetOptions = nullptr;
        decltype(&::SymFunctionTableAccess64) symFunctionTableAccess64 = nullptr;
        decltype(&::SymGetLineFromAddr64) symGetLineFromAddr64 = nullptr;
        decltype(&::SymGetModuleBase64) symGetModuleBase64 = nullptr;
        decltype(&::SymGetModuleInfo64) symGetModuleInfo64 = nullptr;
        decltype(&::SymGetSymFromAddr64) symGetSymFromAddr64 = nullptr;
        decltype(&::UnDecorateSymbolName) unDecorateSymbolName = nullptr;
        decltype(&::SymLoadModule64) symLoadModule64 = nullptr;
        decltype(&::SymGetSearchPath) symGetSearchPath = nullptr;

        bool Complete() const;
    };
    // The platform's entry points; tests hand in others.
    static DebugHelpEntryPoints PlatformDebugHelp();

    StackWalker(int options = OptionsAll, LPCSTR symbolPath = nullptr, DWORD processId = 0, HANDLE process = nullptr);
    virtual ~StackWalker();
    StackWalker(const StackWalker&) = delete;
    StackWalker& operator=(const StackWalker&) = delete;

    // Loads the modules once, then walks `thread` (the calling thread: other
    // threads cannot be walked here) from `context`, or from the caller's own
    // context when null. The memory reader is accepted and ignored.
    BOOL ShowCallstack(HANDLE thread = nullptr, const CONTEXT* context = nullptr,
                       PREAD_PROCESS_MEMORY_ROUTINE64 readMemory = nullptr, LPVOID userData = nullptr);

    // For tests: the entry points the next load uses.
    void UseDebugHelp(const DebugHelpEntryPoints& entryPoints) { helper_ = entryPoints; }

protected:
    virtual void OnSymInit(LPCSTR searchPath, DWORD symOptions, LPCSTR userName);
    virtual void OnLoadModule(LPCSTR img, LPCSTR mod, DWORD64 baseAddr, DWORD size, DWORD result, LPCSTR symType,
                              LPCSTR pdbName, ULONGLONG fileVersion);
    virtual void OnCallstackEntry(CallstackEntryType eType, CallstackEntry& entry);
    virtual void OnDbgHelpErr(LPCSTR szFuncName, DWORD gle, DWORD64 addr);
    virtual void OnOutput(LPCSTR szText);

private:
    bool LoadDebugHelp();
    bool LoadModules();
    void BuildSymbolPath(char* path) const;
    void FillEntry(DWORD64 address, CallstackEntry& entry);

    DebugHelpEntryPoints helper_;
    bool helperLoaded_ = false;
    HANDLE process_;
    DWORD processId_;
    BOOL modulesLoaded_ = FALSE;
    LPCSTR symbolPath_;
    int options_;
    CallstackEntry held_;  // the frame waiting to be reported (fixed storage)
    CallstackEntry current_;
};
