/*
 * Writes a minidump of the calling process to an open descriptor, with its tables in one mapping
 * instead of the heap. WriteMinidump checks the request, maps the Scratch and lets Writer::Run do
 * the rest: read regions and modules, reserve header and directory, then append one stream after
 * another. Order carries data between streams: the thread stream collects the stacks and the
 * exception's context, the data and private memory steps add ranges, and the memory list writes
 * out what has gathered. File errors are not checked on the way but asked for at the end of Run.
 */
#include "minidump_writer.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cpuid.h>
#include <ctime>

#include "dump_file.h"
#include "process_maps.h"
#include "proc_reader.h"
#include "safe_text.h"

namespace qv::dbghelp {
namespace {

using namespace qv::minidump;

// The tables have a fixed size, so threads, regions and ranges past these limits are left out and
// the dump still counts as whole.
constexpr std::size_t kMaxThreads = 2048;
constexpr std::size_t kMaxRegions = 16384;
constexpr std::size_t kMaxMemoryRanges = 16384;
// Room for the streams the writer makes itself, at most ten: five fixed ones, the exception and
// four optional ones. User streams get 64 more slots in directory_.
constexpr std::size_t kMaxStreams = 16;
// The System V AMD64 ABI lets a function use 128 bytes below the stack pointer without moving it,
// so live data can sit there.
constexpr std::uint64_t kRedZone = 128;
// A private writable mapping larger than this is a reservation (a sanitizer's
// shadow, an arena), not data: looking for resident pages in it would take
// longer than the whole dump.
constexpr std::uint64_t kLargestPrivateMapping = 16ull << 30;
// One mincore byte per page: 4096 pages of 4096 bytes cover 16 MiB per call with only 4 KiB of
// stack.
constexpr std::size_t kResidencyPages = 4096;
constexpr std::uint64_t kPage = 4096;

// One mapping, from start up to but not including end. The list is taken once at the start of Run,
// so mappings made later do not show up in it.
struct Region {
    std::uintptr_t start;
    std::uintptr_t end;
    std::uint32_t permissions;
    bool fileBacked;
};

// Without haveContext the context is all zero: it is still written, but no stack is saved for the
// thread.
struct ThreadSlot {
    std::uint32_t id;
    bool haveContext;
    CONTEXT context;
};

// Everything the writer keeps while it runs, in memory it maps itself (no
// heap, no large stack frames on the handler's stack).
struct Scratch {
    ModuleTable modules;
    std::size_t regionCount;
    Region regions[kMaxRegions];
    std::size_t threadCount;
    ThreadSlot threads[kMaxThreads];
    // The order in ranges matters: stacks come first, then data segments, then private memory, and
    // AddPrivateMemory remembers where the last part begins.
    std::size_t rangeCount;
    MemoryDescriptor ranges[kMaxMemoryRanges];
    Thread threadEntries[kMaxThreads];
    Module moduleEntries[ModuleTable::kCapacity];
    // Reused for each module's path, so a callback can read the text only until the next module is
    // converted.
    char16_t wideText[4096];
};

// Owns the tables for one dump. Anonymous pages start out zero and take memory only once touched,
// so the large arrays cost little in a process with few threads and regions.
class ScratchMapping {
public:
    ScratchMapping() {
        void* memory = ::mmap(nullptr, sizeof(Scratch), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        scratch_ = memory == MAP_FAILED ? nullptr : static_cast<Scratch*>(memory);
    }
    ~ScratchMapping() {
        if (scratch_) ::munmap(scratch_, sizeof(Scratch));
    }
    // A copy would unmap the same memory a second time.
    ScratchMapping(const ScratchMapping&) = delete;
    ScratchMapping& operator=(const ScratchMapping&) = delete;
    Scratch* get() const { return scratch_; }

private:
    Scratch* scratch_;
};

// The kernel's thread id, the same numbering as the entries of /proc/self/task, so the two can be
// compared.
std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

class Writer {
public:
    Writer(const DumpRequest& request, Scratch& scratch) : request_(request), s_(scratch), file_(request.fd) {}

    bool Run() {
        ReadRegions();
        s_.modules.Read();
        // Counted before anything is written, because the directory sits in front of the streams
        // and its size has to be known to reserve it.
        const std::uint32_t streamCount = CountStreams();
        Header header;
        header.Version = kVersion;
        header.NumberOfStreams = streamCount;
        header.StreamDirectoryRva = sizeof(Header);
        header.TimeDateStamp = static_cast<std::uint32_t>(::time(nullptr));
        header.Flags = request_.type;
        // Signature 0 until the end: a dump cut short is never a whole one.
        file_.Reserve(sizeof(Header));
        // Reserved right after the header, where StreamDirectoryRva already points.
        directoryRva_ = file_.Reserve(streamCount * sizeof(Directory));

        WriteSystemInfo();
        WriteMiscInfo();
        // Has to run before WriteException, which reuses the context location found here, and
        // before the other memory steps, so that the stacks are the first ranges.
        WriteThreads();
        if (request_.exceptionRecord) WriteException();
        WriteModules();
        if (request_.type & MiniDumpWithDataSegs) AddDataSegments();
        if (request_.type & MiniDumpWithPrivateReadWriteMemory) AddPrivateMemory();
        // Writes the range table as it stands, so each step that calls AddRange has to come before
        // it.
        WriteMemoryList();
        if (request_.type & MiniDumpWithHandleData) WriteHandleData();
        if (request_.type & MiniDumpWithUnloadedModules) AddStream(kUnloadedModuleListStream, file_.AppendRecord(UnloadedModuleListHeader{}));
        if (request_.type & MiniDumpWithFullMemoryInfo) WriteMemoryInfo();
        if (request_.type & MiniDumpWithThreadInfo) WriteThreadInfo();
        WriteUserStreams();

        file_.WriteAt(directoryRva_, directory_, directoryCount_ * sizeof(Directory));
        file_.WriteAt(0, &header, sizeof(header));
        // The directory was sized for streamCount entries. A different number added would leave
        // empty entries or run into the first stream's data, so the dump is given up while its
        // signature is still missing.
        if (!file_.Ok() || directoryCount_ != streamCount) return false;
        header.Signature = kSignature;
        // Only the signature is written again, at offset 0, once everything else has reached the
        // file without an error.
        file_.WriteAt(0, &header.Signature, sizeof(header.Signature));
        return file_.Ok();
    }

private:
    // Has to mirror the conditions in Run one for one. An exception record, the handle data flag
    // and two user streams give 5 + 1 + 1 + 2 = 9. A stream added in Run but not here makes the
    // whole dump fail.
    std::uint32_t CountStreams() const {
        std::uint32_t count = 5;  // system, misc, threads, modules, memory
        if (request_.exceptionRecord) ++count;
        const std::uint32_t optional[] = {MiniDumpWithHandleData, MiniDumpWithUnloadedModules, MiniDumpWithFullMemoryInfo,
                                          MiniDumpWithThreadInfo};
        for (std::uint32_t flag : optional)
            if (request_.type & flag) ++count;
        if (request_.userStreams) count += request_.userStreams->UserStreamCount;
        return count;
    }

    void AddStream(std::uint32_t type, LocationDescriptor location) {
        if (directoryCount_ >= kMaxStreams + 64) return;
        // A stream that finds no slot is dropped here. Run notices it, as directoryCount_ then
        // falls short of the count.
        if (directoryCount_ < sizeof(directory_) / sizeof(directory_[0])) directory_[directoryCount_++] = {type, location};
    }

    // --- Sources ---------------------------------------------------------------

    void ReadRegions() {
        s_.regionCount = 0;
        ForEachMapping(
            [](const MapLine& line, void* context) {
                Scratch& s = *static_cast<Scratch*>(context);
                if (s.regionCount >= kMaxRegions) return;
                // Regions keep the order in which they are visited, and RegionHolding's binary
                // search needs that to be ascending by address. The inode is 0 for anonymous
                // memory, which is how fileBacked is told.
                s.regions[s.regionCount++] = {line.start, line.end, line.permissions, line.inode != 0};
            },
            &s_);
    }

    // Finds the first region that ends above the address, which need not contain it. With regions
    // 0x1000-0x2000 and 0x5000-0x6000, address 0x3000 gives the second one, so callers have to
    // compare its start themselves. Null means the address lies above all regions.
    const Region* RegionHolding(std::uintptr_t address) const {
        std::size_t low = 0, high = s_.regionCount;
        while (low < high) {
            const std::size_t middle = (low + high) / 2;
            if (s_.regions[middle].end <= address) low = middle + 1;
            else high = middle;
        }
        return low < s_.regionCount ? &s_.regions[low] : nullptr;  // the first region ending above
    }

    // Without a callback the answer is true, so everything is included. Only the Include callbacks
    // use the result; for the others it is ignored, and what the routine puts into output is not
    // read at all.
    bool CallBack(ULONG type, MINIDUMP_CALLBACK_INPUT& input) {
        if (!request_.callback || !request_.callback->CallbackRoutine) return true;
        input.ProcessId = static_cast<ULONG>(::getpid());
        input.ProcessHandle = nullptr;
        input.CallbackType = type;
        MINIDUMP_CALLBACK_OUTPUT output{};
        return request_.callback->CallbackRoutine(request_.callback->CallbackParam, &input, &output) != FALSE;
    }

    // --- Streams ------------------------------------------------------------------

    void WriteSystemInfo() {
        SystemInfo info;
        info.ProcessorArchitecture = kProcessorArchitectureAmd64;
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        // CPUID leaf 0 returns the vendor text in the order EBX, EDX, ECX, hence the swapped
        // registers below.
        if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
            info.VendorId[0] = ebx;
            info.VendorId[1] = edx;
            info.VendorId[2] = ecx;
        }
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
            // Leaf 1 splits family and model into base and extended parts. For eax 0x000906EA the
            // family is 6, the model 0xE + (0x9 << 4) = 0x9E and the stepping 0xA, so the revision
            // becomes 0x9E0A.
            unsigned family = (eax >> 8) & 0xF, model = (eax >> 4) & 0xF;
            if (family == 0xF) family += (eax >> 20) & 0xFF;
            if (family >= 0x6) model += ((eax >> 16) & 0xF) << 4;
            info.ProcessorLevel = static_cast<std::uint16_t>(family);
            info.ProcessorRevision = static_cast<std::uint16_t>((model << 8) | (eax & 0xF));
            info.VersionInformation = eax;
            info.FeatureInformation = edx;
        }
        if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx)) info.AMDExtendedCpuFeatures = edx;
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        // The raw system call returns the number of bytes it filled in, not 0 as the library
        // wrapper does, so success is a positive result. The mask holds the processors this thread
        // may run on, which can be fewer than the machine has.
        if (::syscall(SYS_sched_getaffinity, 0, sizeof(cpus), &cpus) > 0) {
            const int count = CPU_COUNT(&cpus);
            // The field is one byte wide: 256 processors would wrap to 0 without the cap.
            info.NumberOfProcessors = static_cast<std::uint8_t>(count > 255 ? 255 : count);
        }
        info.ProductType = 1;  // workstation
        info.PlatformId = kPlatformWin32Nt;
        struct utsname names {};
        if (::uname(&names) == 0) {
            const char* p = names.release;
            // ReadDecimal moves p past the digits, so each step then only has to hop over a dot. A
            // release of "6.8.0-45-generic" gives 6, 8 and 0, and the rest is ignored.
            info.MajorVersion = static_cast<std::uint32_t>(ReadDecimal(p));
            if (*p == '.') ++p;
            info.MinorVersion = static_cast<std::uint32_t>(ReadDecimal(p));
            if (*p == '.') ++p;
            info.BuildNumber = static_cast<std::uint32_t>(ReadDecimal(p));
            // The string goes into the file first because the record appended below has to carry
            // its offset.
            info.CSDVersionRva = file_.AppendString(names.version);
        } else {
            info.CSDVersionRva = file_.AppendString("");
        }
        AddStream(kSystemInfoStream, file_.AppendRecord(info));
    }

    void WriteMiscInfo() {
        MiscInfo info;
        info.Flags1 = kMiscProcessId;
        info.ProcessId = static_cast<std::uint32_t>(::getpid());
        TaskTimes times;
        // Thread id 0 asks for the process as a whole. If the times cannot be read, the flag stays
        // off and readers know that the time fields mean nothing.
        if (ReadTaskTimes(0, times)) {
            info.Flags1 |= kMiscProcessTimes;
            // The start is counted in ticks since boot, so the boot time turns it into seconds
            // since 1970.
            info.ProcessCreateTime = static_cast<std::uint32_t>(BootTime() + times.startTicks / kTicksPerSecond);
            info.ProcessUserTime = static_cast<std::uint32_t>(times.userTicks / kTicksPerSecond);
            info.ProcessKernelTime = static_cast<std::uint32_t>(times.kernelTicks / kTicksPerSecond);
        }
        AddStream(kMiscInfoStream, file_.AppendRecord(info));
    }

    // Lists the threads and finds registers for each without stopping any of them, so the result
    // is a snapshot that may already be a little old. WriteThreadInfo later uses the same list.
    void CollectThreads() {
        s_.threadCount = 0;
        ForEachNumberedEntry(
            "/proc/self/task",
            [](std::uint32_t id, void* context) {
                Scratch& s = *static_cast<Scratch*>(context);
                // The visitor is a plain function pointer and cannot capture, so the scratch is
                // passed in through context.
                if (s.threadCount < kMaxThreads) s.threads[s.threadCount++].id = id;
            },
            &s_);
        const std::uint32_t self = CurrentThreadId();
        for (std::size_t i = 0; i < s_.threadCount; ++i) {
            ThreadSlot& slot = s_.threads[i];
            slot.haveContext = false;
            for (std::size_t k = 0; k < sizeof(CONTEXT); ++k) reinterpret_cast<unsigned char*>(&slot.context)[k] = 0;
            // Tested before the check for the current thread: when the faulting thread writes its
            // own dump, readers need the registers at the fault and not those inside the writer.
            if (request_.exceptionContext && slot.id == request_.exceptionThreadId) {
                slot.context = *request_.exceptionContext;
                slot.haveContext = true;
            } else if (slot.id == self) {
                RtlCaptureContext(&slot.context);
                slot.haveContext = true;
            } else {
                std::uint64_t sp = 0, pc = 0;
                if (BlockedThreadRegisters(slot.id, sp, pc)) {
                    // Only the stack and instruction pointers are known, so the flags claim the
                    // control registers and not the integer ones.
                    slot.context.ContextFlags = CONTEXT_CONTROL;
                    slot.context.Rsp = sp;
                    slot.context.Rip = pc;
                    slot.haveContext = true;
                }
            }
        }
    }

    // The stack from the stack pointer (less the red zone) to the end of its
    // mapping; for an overflowed stack, from the nearest readable page above.
    MemoryDescriptor AppendStack(const CONTEXT& context) {
        MemoryDescriptor descriptor;
        const std::uintptr_t sp = static_cast<std::uintptr_t>(context.Rsp);
        if (sp == 0) return descriptor;
        // Looks up the address below the red zone, since that is where the copy starts. A pointer
        // in a gap gives the next region above, which is accepted only if it begins no more than
        // 64 KiB past the stack pointer.
        const Region* region = RegionHolding(sp > kRedZone ? sp - kRedZone : sp);
        if (!region || !(region->permissions & kMapRead) || region->start > sp + 64 * 1024) return descriptor;
        std::uintptr_t start = sp > kRedZone ? sp - kRedZone : sp;
        // When the region was found above a gap, or the red zone reaches below the mapping, the
        // copy starts at the region's first byte.
        if (start < region->start) start = region->start;
        std::uintptr_t end = region->end;
        // Stacks grow down, so cutting at the high end keeps the innermost frames, which matter
        // most to a backtrace.
        if (end - start > qv::dbghelp::kDumpStackLimit) end = start + qv::dbghelp::kDumpStackLimit;
        descriptor.StartOfMemoryRange = start;
        descriptor.Memory = file_.AppendMemory(start, end - start);
        // The same bytes serve both the thread entry and the memory list: the two share one
        // location, and nothing is stored twice.
        AddRange(descriptor);
        return descriptor;
    }

    void AddRange(const MemoryDescriptor& descriptor) {
        // Empty ranges are skipped, so callers may pass whatever a failed or zero-length copy gave
        // them.
        if (descriptor.Memory.DataSize && s_.rangeCount < kMaxMemoryRanges) s_.ranges[s_.rangeCount++] = descriptor;
    }

    void WriteThreads() {
        CollectThreads();
        std::uint32_t kept = 0;
        for (std::size_t i = 0; i < s_.threadCount; ++i) {
            ThreadSlot& slot = s_.threads[i];
            MINIDUMP_CALLBACK_INPUT input{};
            input.IncludeThread.ThreadId = slot.id;
            // A thread refused here gets no context, stack or list entry, but it stays in
            // s_.threads and so still appears in the thread info stream.
            if (!CallBack(IncludeThreadCallback, input)) continue;
            Thread& entry = s_.threadEntries[kept];
            entry = Thread{};
            entry.ThreadId = slot.id;
            entry.ThreadContext = file_.AppendRecord(slot.context);
            if (slot.haveContext) entry.Stack = AppendStack(slot.context);
            // Kept for WriteException, so that the faulting thread's context is stored only once.
            if (slot.id == request_.exceptionThreadId) exceptionContext_ = entry.ThreadContext;
            MINIDUMP_CALLBACK_INPUT told{};
            told.Thread.ThreadId = slot.id;
            told.Thread.Context = slot.context;
            told.Thread.SizeOfContext = sizeof(CONTEXT);
            // The base is the high end and StackEnd the low one, as the stack grows down. Both are
            // 0 when no stack was saved.
            told.Thread.StackBase = entry.Stack.StartOfMemoryRange + entry.Stack.Memory.DataSize;
            told.Thread.StackEnd = entry.Stack.StartOfMemoryRange;
            CallBack(ThreadCallback, told);
            ++kept;
        }
        const std::uint32_t count = kept;
        // The list can only be placed now, because contexts and stacks were appended in the loop
        // and the entries needed their offsets.
        const RVA rva = file_.Reserve(sizeof(count) + kept * sizeof(Thread));
        file_.WriteAt(rva, &count, sizeof(count));
        file_.WriteAt(rva + sizeof(count), s_.threadEntries, kept * sizeof(Thread));
        AddStream(kThreadListStream, {static_cast<std::uint32_t>(sizeof(count) + kept * sizeof(Thread)), rva});
    }

    void WriteException() {
        ExceptionStream stream;
        const EXCEPTION_RECORD& record = *request_.exceptionRecord;
        stream.ThreadId = request_.exceptionThreadId;
        stream.Exception.ExceptionCode = record.ExceptionCode;
        stream.Exception.ExceptionFlags = record.ExceptionFlags;
        stream.Exception.ExceptionRecord = reinterpret_cast<std::uint64_t>(record.ExceptionRecord);
        stream.Exception.ExceptionAddress = reinterpret_cast<std::uint64_t>(record.ExceptionAddress);
        // The count comes from the caller. Capping it keeps the copy below inside both parameter
        // arrays.
        stream.Exception.NumberParameters =
            record.NumberParameters < EXCEPTION_MAXIMUM_PARAMETERS ? record.NumberParameters : EXCEPTION_MAXIMUM_PARAMETERS;
        for (std::uint32_t i = 0; i < stream.Exception.NumberParameters; ++i)
            stream.Exception.ExceptionInformation[i] = record.ExceptionInformation[i];
        // The faulting thread's context, also when the thread was left out.
        stream.ThreadContext = exceptionContext_.DataSize ? exceptionContext_
                                                          : file_.AppendRecord(*request_.exceptionContext);
        AddStream(kExceptionStream, file_.AppendRecord(stream));
    }

    void WriteModules() {
        std::uint32_t kept = 0;
        for (std::size_t i = 0; i < s_.modules.count; ++i) {
            const ModuleRecord& module = s_.modules.modules[i];
            MINIDUMP_CALLBACK_INPUT input{};
            input.IncludeModule.BaseOfImage = module.base;
            // As with threads, a refused module takes no entry, so kept can fall behind i and the
            // entries stay packed.
            if (!CallBack(IncludeModuleCallback, input)) continue;
            const char* path = s_.modules.PathOf(module);
            Module& entry = s_.moduleEntries[kept];
            entry = Module{};
            entry.BaseOfImage = module.base;
            entry.SizeOfImage = static_cast<std::uint32_t>(module.end - module.base);
            entry.ModuleNameRva = file_.AppendString(path);
            MINIDUMP_CALLBACK_INPUT told{};
            // The file gets its own copy of the path through AppendString; this conversion only
            // serves the callback.
            Utf8ToUtf16(path, TextLength(path), s_.wideText, sizeof(s_.wideText) / sizeof(s_.wideText[0]));
            told.Module.FullPath = s_.wideText;
            told.Module.BaseOfImage = entry.BaseOfImage;
            told.Module.SizeOfImage = entry.SizeOfImage;
            CallBack(ModuleCallback, told);
            ++kept;
        }
        const std::uint32_t count = kept;
        const RVA rva = file_.Reserve(sizeof(count) + kept * sizeof(Module));
        file_.WriteAt(rva, &count, sizeof(count));
        file_.WriteAt(rva + sizeof(count), s_.moduleEntries, kept * sizeof(Module));
        AddStream(kModuleListStream, {static_cast<std::uint32_t>(sizeof(count) + kept * sizeof(Module)), rva});
    }

    bool InModule(std::uintptr_t address) const { return s_.modules.Find(address) != nullptr; }

    void AddDataSegments() {
        for (std::size_t i = 0; i < s_.regionCount; ++i) {
            const Region& region = s_.regions[i];
            // Both bits have to be set, so the mask is compared with itself and not just with
            // zero. This picks the writable file-backed parts of modules, such as initialised
            // globals; anonymous memory is left to AddPrivateMemory.
            if (!region.fileBacked || (region.permissions & (kMapRead | kMapWrite)) != (kMapRead | kMapWrite) ||
                !InModule(region.start))
                continue;
            AddRange({region.start, file_.AppendMemory(region.start, region.end - region.start)});
        }
    }

    // Reports the first saved range that shares at least one byte with start to end. Ranges that
    // merely touch do not overlap, which is what lets AddUncoveredRun's recursion end.
    bool OverlapsStack(std::uintptr_t start, std::uintptr_t end, std::uintptr_t& stackStart, std::uintptr_t& stackEnd) const {
        for (std::size_t i = 0; i < stacksEnd_; ++i) {
            const std::uintptr_t a = s_.ranges[i].StartOfMemoryRange;
            const std::uintptr_t b = a + s_.ranges[i].Memory.DataSize;
            if (a < end && start < b) {
                stackStart = a;
                stackEnd = b;
                return true;
            }
        }
        return false;
    }

    // Resident pages of one range, in runs, leaving out what the stacks hold.
    void AddResidentRuns(std::uintptr_t start, std::uintptr_t end) {
        unsigned char residency[kResidencyPages];
        for (std::uintptr_t chunk = start; chunk < end && budget_ > 0;) {
            // Compares the remaining length instead of adding to chunk first, so the sum cannot
            // pass the end of the range. A range of 40 MiB is handled as 16, 16 and 8 MiB.
            const std::uintptr_t chunkEnd = end - chunk > sizeof(residency) * kPage ? chunk + sizeof(residency) * kPage : end;
            // The mapping may have changed since the regions were read, and mincore then fails.
            // Only this chunk is lost, and the walk goes on with the next.
            if (::mincore(reinterpret_cast<void*>(chunk), chunkEnd - chunk, residency) != 0) {
                chunk = chunkEnd;
                continue;
            }
            std::size_t page = 0;
            const std::size_t pages = (chunkEnd - chunk) / kPage;
            // Each round skips absent pages and then takes the longest run of resident ones.
            // Residency bytes 1 1 0 1 give two runs, pages 0-1 and page 3. Only bit 0 has a
            // defined meaning.
            while (page < pages && budget_ > 0) {
                while (page < pages && !(residency[page] & 1)) ++page;
                std::size_t runEnd = page;
                while (runEnd < pages && (residency[runEnd] & 1)) ++runEnd;
                if (runEnd > page) AddUncoveredRun(chunk + page * kPage, chunk + runEnd * kPage);
                page = runEnd;
            }
            chunk = chunkEnd;
        }
    }

    // Saves what the earlier ranges do not hold yet, by cutting the run around each overlap. A run
    // 0x1000-0x9000 with a stack at 0x3000-0x5000 becomes 0x1000-0x3000 and 0x5000-0x9000, and
    // each piece is checked again for further stacks.
    void AddUncoveredRun(std::uintptr_t start, std::uintptr_t end) {
        std::uintptr_t stackStart = 0, stackEnd = 0;
        if (OverlapsStack(start, end, stackStart, stackEnd)) {
            if (start < stackStart) AddUncoveredRun(start, stackStart);
            if (stackEnd < end) AddUncoveredRun(stackEnd, end);
            return;
        }
        std::uint64_t size = end - start;
        // The last run is cut to what the budget still allows. If the lower piece of a split run
        // used it up, the size here is 0 and AddRange drops the range.
        if (size > budget_) size = budget_;
        budget_ -= size;
        AddRange({start, file_.AppendMemory(start, static_cast<std::size_t>(size))});
    }

    void AddPrivateMemory() {
        // Fixes the part of ranges that OverlapsStack searches. Private runs added later do not
        // overlap each other, so they need no check and do not slow the search down.
        stacksEnd_ = s_.rangeCount;
        budget_ = qv::dbghelp::kDumpPrivateMemoryLimit;
        const auto scratchStart = reinterpret_cast<std::uintptr_t>(&s_);
        for (std::size_t i = 0; i < s_.regionCount && budget_ > 0; ++i) {
            const Region& region = s_.regions[i];
            // Shared mappings and this writer's own tables are left out along with file-backed and
            // oversized ones. The tables would otherwise spend budget on data that says nothing
            // about the program.
            if (region.fileBacked || (region.permissions & (kMapRead | kMapWrite)) != (kMapRead | kMapWrite) ||
                (region.permissions & kMapShared) || region.start == scratchStart ||
                region.end - region.start > kLargestPrivateMapping)
                continue;
            AddResidentRuns(region.start, region.end);
        }
    }

    // Descriptors only: the bytes they point to are in the file already, so the list is just a
    // count and a table.
    void WriteMemoryList() {
        const std::uint32_t count = static_cast<std::uint32_t>(s_.rangeCount);
        const RVA rva = file_.Reserve(sizeof(count) + count * sizeof(MemoryDescriptor));
        file_.WriteAt(rva, &count, sizeof(count));
        file_.WriteAt(rva + sizeof(count), s_.ranges, count * sizeof(MemoryDescriptor));
        AddStream(kMemoryListStream, {static_cast<std::uint32_t>(sizeof(count) + count * sizeof(MemoryDescriptor)), rva});
    }

    void WriteHandleData() {
        // Descriptors first (the list is walked once to count, once to write).
        struct Counter {
            std::uint32_t count = 0;
        } counter;
        ForEachNumberedEntry("/proc/self/fd", [](std::uint32_t, void* c) { ++static_cast<Counter*>(c)->count; }, &counter);
        HandleDataHeader header;
        header.SizeOfDescriptor = sizeof(HandleDescriptor);
        const std::uint32_t capacity = counter.count;
        // The descriptors need one unbroken block, while the strings they refer to are appended
        // during the second walk. Reserving the block first lets the strings follow it.
        const RVA rva = file_.Reserve(sizeof(header) + capacity * sizeof(HandleDescriptor));
        struct Filler {
            Writer* writer;
            RVA rva;
            std::uint32_t capacity;
            std::uint32_t written;
        } filler{this, rva, capacity, 0};
        ForEachNumberedEntry(
            "/proc/self/fd",
            [](std::uint32_t fd, void* c) {
                auto& f = *static_cast<Filler*>(c);
                // Another thread may open descriptors between the two walks. Those beyond the
                // first count are skipped, as they would be written past the reserved block.
                if (f.written >= f.capacity) return;
                HandleDescriptor descriptor;
                descriptor.Handle = fd;
                char path[64];
                ProcPath(path, sizeof(path), "fd/", fd, "");
                char target[1024];
                // readlink does not terminate the text, so one byte is kept free for that. On
                // failure the target is empty and the type becomes "Other".
                const ssize_t n = ::readlink(path, target, sizeof(target) - 1);
                target[n > 0 ? n : 0] = '\0';
                const char* type = target[0] == '/' ? "File"
                                   : (target[0] == 'p' && target[1] == 'i') ? "Pipe"
                                   : (target[0] == 's' && target[1] == 'o') ? "Socket"
                                                                            : "Other";
                descriptor.TypeNameRva = f.writer->file_.AppendString(type);
                descriptor.ObjectNameRva = f.writer->file_.AppendString(target);
                descriptor.HandleCount = 1;
                // Each descriptor goes into its slot by index: number 2 lands two descriptor sizes
                // after the header.
                f.writer->file_.WriteAt(f.rva + sizeof(HandleDataHeader) + f.written * sizeof(HandleDescriptor),
                                        &descriptor, sizeof(descriptor));
                ++f.written;
            },
            &filler);
        // If descriptors were closed between the walks, fewer slots are filled than reserved. The
        // header gives the number filled, while the stream's size still covers the whole block.
        header.NumberOfDescriptors = filler.written;
        file_.WriteAt(rva, &header, sizeof(header));
        AddStream(kHandleDataStream, {static_cast<std::uint32_t>(sizeof(header) + capacity * sizeof(HandleDescriptor)), rva});
    }

    // Windows has no write-only protection, so writable memory without read permission is reported
    // as read-write. The shared bit plays no part.
    static std::uint32_t ProtectOf(std::uint32_t permissions) {
        const bool r = permissions & kMapRead, w = permissions & kMapWrite, x = permissions & kMapExecute;
        if (x) return w ? kPageExecuteReadWrite : r ? kPageExecuteRead : kPageExecute;
        if (w) return kPageReadWrite;
        return r ? kPageReadOnly : kPageNoAccess;
    }

    void WriteMemoryInfo() {
        MemoryInfoListHeader header;
        header.SizeOfEntry = sizeof(MemoryInfo);
        header.NumberOfEntries = s_.regionCount;
        // Lists all the regions read at the start, whatever the callback refused. Free address
        // space between them gets no entry.
        const RVA rva = file_.Reserve(sizeof(header) + s_.regionCount * sizeof(MemoryInfo));
        file_.WriteAt(rva, &header, sizeof(header));
        for (std::size_t i = 0; i < s_.regionCount; ++i) {
            const Region& region = s_.regions[i];
            MemoryInfo info;
            info.BaseAddress = region.start;
            // Only file-backed regions are looked up, so anonymous memory inside a module's range
            // counts as private and is its own allocation base.
            const ModuleRecord* module = region.fileBacked ? s_.modules.Find(region.start) : nullptr;
            info.AllocationBase = module ? module->base : region.start;
            info.Protect = ProtectOf(region.permissions);
            info.AllocationProtect = info.Protect;
            info.RegionSize = region.end - region.start;
            info.State = kMemCommit;
            info.Type = module ? kMemImage : region.fileBacked ? kMemMapped : kMemPrivate;
            file_.WriteAt(static_cast<RVA>(rva + sizeof(header) + i * sizeof(MemoryInfo)), &info, sizeof(info));
        }
        AddStream(kMemoryInfoListStream,
                  {static_cast<std::uint32_t>(sizeof(header) + s_.regionCount * sizeof(MemoryInfo)), rva});
    }

    void WriteThreadInfo() {
        ThreadInfoListHeader header;
        header.SizeOfEntry = sizeof(ThreadInfo);
        header.NumberOfEntries = static_cast<std::uint32_t>(s_.threadCount);
        const RVA rva = file_.Reserve(sizeof(header) + s_.threadCount * sizeof(ThreadInfo));
        file_.WriteAt(rva, &header, sizeof(header));
        const std::uint64_t boot = BootTime();
        // 100-ns units; FILETIME counts from 1601.
        constexpr std::uint64_t kUnitsPerTick = 10'000'000 / kTicksPerSecond;
        constexpr std::uint64_t kEpochDifference = 11'644'473'600ull;
        for (std::size_t i = 0; i < s_.threadCount; ++i) {
            ThreadInfo info;
            info.ThreadId = s_.threads[i].id;
            TaskTimes times;
            // A thread may have ended since the list was made. Its entry is still written, so the
            // count in the header stays right, and its times keep their initial values.
            if (ReadTaskTimes(info.ThreadId, times)) {
                info.CreateTime = (boot + kEpochDifference) * 10'000'000ull + times.startTicks * kUnitsPerTick;
                info.KernelTime = times.kernelTicks * kUnitsPerTick;
                info.UserTime = times.userTicks * kUnitsPerTick;
            }
            info.StartAddress = s_.threads[i].context.Rip;
            info.ExitStatus = STILL_ACTIVE_CODE;
            file_.WriteAt(static_cast<RVA>(rva + sizeof(header) + i * sizeof(ThreadInfo)), &info, sizeof(info));
        }
        AddStream(kThreadInfoListStream,
                  {static_cast<std::uint32_t>(sizeof(header) + s_.threadCount * sizeof(ThreadInfo)), rva});
    }

    void WriteUserStreams() {
        if (!request_.userStreams) return;
        for (ULONG i = 0; i < request_.userStreams->UserStreamCount; ++i) {
            const MINIDUMP_USER_STREAM& stream = request_.userStreams->UserStreamArray[i];
            // The caller's bytes are copied unchanged under the caller's own stream type.
            const RVA rva = file_.Append(stream.Buffer, stream.BufferSize);
            AddStream(stream.Type, {stream.BufferSize, rva});
        }
    }

    // The value Windows reports as the exit code of a thread that is still running.
    static constexpr std::uint32_t STILL_ACTIVE_CODE = 259;

    const DumpRequest& request_;
    Scratch& s_;
    DumpFile file_;
    RVA directoryRva_ = 0;
    // Ten own streams and 64 user streams make 74 at most, which fits the 80 slots.
    Directory directory_[kMaxStreams + 64];
    std::uint32_t directoryCount_ = 0;
    LocationDescriptor exceptionContext_;
    std::size_t stacksEnd_ = 0;
    std::uint64_t budget_ = 0;
};

}  // namespace

bool WriteMinidump(const DumpRequest& request) {
    if (request.fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // The same 64 as in the size of directory_; raise both together.
    if (request.userStreams && request.userStreams->UserStreamCount > 64) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    ScratchMapping scratch;
    if (!scratch.get()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // CollectThreads and ReadRegions reset their own counters, but the range count has no such
    // place and is set before the writer starts.
    scratch.get()->rangeCount = 0;
    Writer writer(request, *scratch.get());
    if (!writer.Run()) {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

}  // namespace qv::dbghelp
