// Minidumps of the test process itself: streams by dump type, contents,
// callbacks, a dump cut short, and an independent reader.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "minidump_format.h"
#include "win/file.h"
#include "win/kernel.h"
#include "win/utf.h"
#include "minidump_reader.h"
#include "minidump_writer.h"
#include "temp_machine_root.h"

namespace {

namespace md = qv::minidump;

// Dumps the running test process, reads the file back through DumpFileView and compares it with
// what the process knows about itself. MinidumpTest::Write captures its own registers into
// context_ and passes them with a made-up exception record, so a test can later compare the stored
// contexts with that member. ParkedThreads supplies other threads in a known state while the dump
// is taken. The fixture calls the writer on a plain descriptor, while the last test goes through
// MiniDumpWriteDump and a file handle. The kernel thread ids used here are the ones the dump is
// expected to hold.
DWORD ThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

// Whether the kernel has the thread asleep (state 'S' in its stat line).
bool Sleeping(DWORD threadId) {
    std::ifstream in("/proc/self/task/" + std::to_string(threadId) + "/stat");
    std::string line;
    std::getline(in, line);
    // The thread name stands in parentheses and may itself contain spaces or a ')', so the search
    // runs from the end. In "12 (a) b) S 1" the last ')' is at index 8 and the state at 10. A stat
    // file that cannot be read gives an empty line and counts as not sleeping.
    const auto end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

// Threads parked on a condition, asleep in the kernel, until the object goes.
class ParkedThreads {
public:
    // Returns once the threads are parked, in two stages: first each one reports in under the
    // mutex, then the kernel must show each one asleep. Neither wait's result is checked, so after
    // a timeout the constructor goes on regardless.
    explicit ParkedThreads(int count) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                std::unique_lock lock(mutex_);
                ids_.push_back(ThreadId());
                ++parked_;
                // One condition variable serves both directions. notify_all is needed because
                // notify_one could wake an already parked thread instead of the constructor; the
                // predicates sort out who may proceed.
                changed_.notify_all();
                changed_.wait(lock, [this] { return release_; });
            });
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return parked_ == count; });
        // Copied so that the polling below runs without holding mutex_, which the threads need in
        // order to settle into their wait.
        const std::vector<DWORD> ids = ids_;
        lock.unlock();
        // parked_ only proves that a thread has reached its wait, not that the kernel has already
        // put it to sleep.
        qv::test::WaitUntil([&] {
            for (DWORD id : ids)
                if (!Sleeping(id)) return false;
            return true;
        });
    }
    ~ParkedThreads() {
        {
            // Setting the flag under the mutex keeps a thread from testing it, finding false and
            // then missing the notification. The joins must finish before the members the threads
            // use are destroyed.
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        changed_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

private:
    // Guards parked_, ids_ and release_.
    std::mutex mutex_;
    std::condition_variable changed_;
    int parked_ = 0;
    std::vector<DWORD> ids_;
    bool release_ = false;
    std::vector<std::thread> threads_;
};

class MinidumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (std::filesystem::temp_directory_path() / ("qv_minidump_" + std::to_string(::getpid()) + ".dmp")).string();
    }
    void TearDown() override { std::filesystem::remove(path_); }

    // Each call truncates the file, so only the latest dump can be read back. False means that
    // either the open or the writer failed. No real fault takes place; the record only imitates
    // one.
    bool Write(MINIDUMP_TYPE type, bool withException = true, const MINIDUMP_CALLBACK_INFORMATION* callback = nullptr) {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        // Must come before the record is filled, because ExceptionAddress is taken from the
        // captured Rip.
        RtlCaptureContext(&context_);
        record_.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
        record_.ExceptionAddress = reinterpret_cast<PVOID>(context_.Rip);
        record_.NumberParameters = 2;
        // For an access violation the first parameter tells the kind of access, 1 being a write,
        // and the second is the address.
        record_.ExceptionInformation[0] = 1;
        record_.ExceptionInformation[1] = 0x10;
        qv::dbghelp::DumpRequest request;
        request.fd = fd;
        request.type = type;
        request.callback = callback;
        if (withException) {
            request.exceptionThreadId = ThreadId();
            request.exceptionRecord = &record_;
            request.exceptionContext = &context_;
        }
        const bool written = qv::dbghelp::WriteMinidump(request);
        ::close(fd);
        return written;
    }

    // A set ignores the order of the directory entries and how often a type occurs.
    std::set<std::uint32_t> StreamTypes(const qv::test::DumpFileView& view) {
        std::set<std::uint32_t> types;
        for (const auto& stream : view.streams) types.insert(stream.type);
        return types;
    }

    std::string path_;
    CONTEXT context_{};
    EXCEPTION_RECORD record_;
};

// Expected in every dump, whatever its type flags.
constexpr std::uint32_t kBaseStreams[] = {md::kSystemInfoStream, md::kMiscInfoStream, md::kThreadListStream,
                                          md::kModuleListStream, md::kMemoryListStream};

TEST_F(MinidumpTest, TheDumpTypeSelectsTheStreams) {
    // The last row, 0x1A25, combines the six single flags before it: 0x1 + 0x4 + 0x20 + 0x200 +
    // 0x800 + 0x1000. Its extra streams are therefore the union of theirs. Flags with an empty
    // list must not add a stream.
    const struct {
        std::uint32_t type;
        std::vector<std::uint32_t> extra;
    } cases[] = {
        {MiniDumpNormal, {}},
        {MiniDumpWithDataSegs, {}},
        {MiniDumpWithHandleData, {md::kHandleDataStream}},
        {MiniDumpWithUnloadedModules, {md::kUnloadedModuleListStream}},
        {MiniDumpWithPrivateReadWriteMemory, {}},
        {MiniDumpWithFullMemoryInfo, {md::kMemoryInfoListStream}},
        {MiniDumpWithThreadInfo, {md::kThreadInfoListStream}},
        {0x1A25,
         {md::kHandleDataStream, md::kUnloadedModuleListStream, md::kMemoryInfoListStream, md::kThreadInfoListStream}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(Write(static_cast<MINIDUMP_TYPE>(c.type)));
        const auto view = qv::test::ReadDumpFile(path_);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->signature, md::kSignature);
        // Only the low 16 bits hold the format version; the high half is left to the
        // implementation, so it is masked off.
        EXPECT_EQ(view->At<std::uint32_t>(4) & 0xFFFF, md::kVersion);
        EXPECT_EQ(view->flags, c.type);
        std::set<std::uint32_t> expected(std::begin(kBaseStreams), std::end(kBaseStreams));
        // Write passes an exception by default, so this stream is due in every row.
        expected.insert(md::kExceptionStream);
        expected.insert(c.extra.begin(), c.extra.end());
        EXPECT_EQ(StreamTypes(*view), expected);
    }
}

TEST_F(MinidumpTest, WithoutAnExceptionThereIsNoExceptionStream) {
    ASSERT_TRUE(Write(MiniDumpNormal, false));
    const auto view = qv::test::ReadDumpFile(path_);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->Find(md::kExceptionStream), nullptr);
    EXPECT_EQ(StreamTypes(*view), std::set<std::uint32_t>(std::begin(kBaseStreams), std::end(kBaseStreams)));
}

TEST_F(MinidumpTest, HoldsTheThreadsTheirStacksTheModulesAndTheException) {
    ParkedThreads parked(3);
    ASSERT_TRUE(Write(MiniDumpNormal));
    const auto view = qv::test::ReadDumpFile(path_);
    ASSERT_TRUE(view);

    const auto* threads = view->Find(md::kThreadListStream);
    ASSERT_TRUE(threads);
    const auto count = view->At<std::uint32_t>(threads->rva);
    // Three parked threads and this one make four. The check is a lower bound because a runtime
    // may have started threads of its own.
    EXPECT_GE(count, 4u);
    bool foundSelf = false;
    int withInstruction = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // A list stream is a 32-bit count followed directly by its records, hence the 4 added
        // before the index.
        const auto thread = view->At<md::Thread>(threads->rva + 4 + i * sizeof(md::Thread));
        const auto context = view->At<CONTEXT>(thread.ThreadContext.Rva);
        EXPECT_EQ(thread.ThreadContext.DataSize, sizeof(CONTEXT));
        if (context.Rip) ++withInstruction;
        if (thread.ThreadId != ThreadId()) continue;
        foundSelf = true;
        // The entry for the dumping thread must hold the context handed in with the request, not
        // registers from somewhere inside the writer.
        EXPECT_EQ(context.Rip, context_.Rip);
        // The saved stack range is half open and must contain the captured stack pointer, or a
        // debugger could not walk this thread.
        EXPECT_LE(thread.Stack.StartOfMemoryRange, context_.Rsp);
        EXPECT_GT(thread.Stack.StartOfMemoryRange + thread.Stack.Memory.DataSize, context_.Rsp);
    }
    EXPECT_TRUE(foundSelf);
    EXPECT_GE(withInstruction, 4);  // the parked threads wait in the kernel

    const auto* exception = view->Find(md::kExceptionStream);
    ASSERT_TRUE(exception);
    const auto stream = view->At<md::ExceptionStream>(exception->rva);
    EXPECT_EQ(stream.ThreadId, ThreadId());
    EXPECT_EQ(stream.Exception.ExceptionCode, EXCEPTION_ACCESS_VIOLATION);
    EXPECT_EQ(stream.Exception.NumberParameters, 2u);
    EXPECT_EQ(stream.Exception.ExceptionInformation[1], 0x10u);
    EXPECT_EQ(view->At<CONTEXT>(stream.ThreadContext.Rva).Rsp, context_.Rsp);

    const auto* modules = view->Find(md::kModuleListStream);
    ASSERT_TRUE(modules);
    bool foundSelfModule = false;
    const auto moduleCount = view->At<std::uint32_t>(modules->rva);
    for (std::uint32_t i = 0; i < moduleCount; ++i) {
        const auto module = view->At<md::Module>(modules->rva + 4 + i * sizeof(md::Module));
        const std::string name = view->StringAt(module.ModuleNameRva);
        // The leading slash ties the match to the start of a path component.
        if (name.find("/platform_minidump_test") == std::string::npos) continue;
        foundSelfModule = true;
        // The address of a function in this program must fall inside the range recorded for its
        // module.
        const auto own = reinterpret_cast<std::uint64_t>(&ThreadId);
        EXPECT_LE(module.BaseOfImage, own);
        EXPECT_GT(module.BaseOfImage + module.SizeOfImage, own);
    }
    EXPECT_TRUE(foundSelfModule);

    const auto* system = view->Find(md::kSystemInfoStream);
    ASSERT_TRUE(system);
    const auto info = view->At<md::SystemInfo>(system->rva);
    EXPECT_EQ(info.ProcessorArchitecture, md::kProcessorArchitectureAmd64);
    EXPECT_EQ(info.PlatformId, md::kPlatformWin32Nt);
    EXPECT_GT(info.NumberOfProcessors, 0);

    const auto* misc = view->Find(md::kMiscInfoStream);
    ASSERT_TRUE(misc);
    EXPECT_EQ(view->At<md::MiscInfo>(misc->rva).ProcessId, static_cast<std::uint32_t>(::getpid()));
}

TEST_F(MinidumpTest, PrivateMemoryHoldsTheHeap) {
    // 4096 values of 8 bytes are 32 KiB, and filling them with a nonzero pattern makes sure the
    // pages have been written to.
    std::vector<std::uint64_t> marker(4096, 0x5157'4D41'524B'4552ull);  // resident heap pages
    ASSERT_TRUE(Write(MiniDumpWithPrivateReadWriteMemory));
    const auto view = qv::test::ReadDumpFile(path_);
    ASSERT_TRUE(view);
    const auto* memory = view->Find(md::kMemoryListStream);
    ASSERT_TRUE(memory);
    const auto address = reinterpret_cast<std::uint64_t>(marker.data());
    bool covered = false;
    const auto count = view->At<std::uint32_t>(memory->rva);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto range = view->At<md::MemoryDescriptor>(memory->rva + 4 + i * sizeof(md::MemoryDescriptor));
        ranges.emplace_back(range.StartOfMemoryRange, range.StartOfMemoryRange + range.Memory.DataSize);
        if (address >= range.StartOfMemoryRange && address < range.StartOfMemoryRange + range.Memory.DataSize) {
            covered = true;
            // A byte's file position is the range's Rva plus its distance from the start of the
            // range: with a range at 0x1000 stored at 0x500, address 0x1040 is read from 0x540.
            EXPECT_EQ(view->At<std::uint64_t>(range.Memory.Rva + (address - range.StartOfMemoryRange)), marker[0]);
        }
    }
    EXPECT_TRUE(covered);
    // No byte of the process is in the list twice.
    std::sort(ranges.begin(), ranges.end());
    // After sorting by start, comparing neighbours is enough: if each range ends no later than the
    // next one starts, no two overlap. Ranges that touch are allowed.
    for (std::size_t i = 1; i < ranges.size(); ++i) EXPECT_LE(ranges[i - 1].second, ranges[i].first);
}

// Carries data both ways: the callback appends each type it is called with, and the two flags are
// the answers it gives.
struct CallbackLog {
    std::vector<ULONG> kinds;
    bool includeThreads = true;
    bool includeModules = true;
};

BOOL CALLBACK LoggingCallback(PVOID parameter, PMINIDUMP_CALLBACK_INPUT input, PMINIDUMP_CALLBACK_OUTPUT output) {
    auto& log = *static_cast<CallbackLog*>(parameter);
    log.kinds.push_back(input->CallbackType);
    // For the two include callbacks the return value decides whether the thread or module goes
    // into the dump; the other types are simply accepted.
    if (input->CallbackType == IncludeThreadCallback) return log.includeThreads;
    if (input->CallbackType == IncludeModuleCallback) return log.includeModules;
    return TRUE;
}

TEST_F(MinidumpTest, TheCallbackChoosesThreadsAndModules) {
    CallbackLog log;
    MINIDUMP_CALLBACK_INFORMATION callback{&LoggingCallback, &log};
    ASSERT_TRUE(Write(MiniDumpNormal, true, &callback));
    // Callbacks may repeat for each thread and module, so only the distinct types are compared.
    // Equality also means that no further type was announced.
    const std::set<ULONG> seen(log.kinds.begin(), log.kinds.end());
    EXPECT_EQ(seen, (std::set<ULONG>{ModuleCallback, ThreadCallback, IncludeThreadCallback, IncludeModuleCallback}));

    // Assigned in place because callback still holds the address of log. This clears the recorded
    // types and makes both answers false.
    log = CallbackLog{{}, false, false};
    ASSERT_TRUE(Write(MiniDumpNormal, true, &callback));
    const auto view = qv::test::ReadDumpFile(path_);
    ASSERT_TRUE(view);
    // Excluding everything empties the lists but does not drop the streams: both must still be
    // found, with a count of zero.
    EXPECT_EQ(view->At<std::uint32_t>(view->Find(md::kThreadListStream)->rva), 0u);
    EXPECT_EQ(view->At<std::uint32_t>(view->Find(md::kModuleListStream)->rva), 0u);
    // The exception still carries the faulting thread's context.
    const auto stream = view->At<md::ExceptionStream>(view->Find(md::kExceptionStream)->rva);
    EXPECT_EQ(view->At<CONTEXT>(stream.ThreadContext.Rva).Rip, context_.Rip);
}

TEST_F(MinidumpTest, ADumpCutShortHasNoSignature) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's wrappers of the write calls keep the file-size limit from cutting the dump";
#endif
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // The default action of SIGXFSZ would kill the test process. Ignored, it lets the write past
    // the limit fail with an error the writer can report.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    // Only the soft limit is lowered. With the hard limit unchanged, the process may raise it
    // again without privileges.
    small.rlim_cur = 1024;  // well below any whole dump, which varies with the stacks it holds
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the handler are back, so that a
    // failed check cannot leave them in force for the rest of the process.
    const bool written = Write(MiniDumpNormal);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    const auto view = qv::test::ReadDumpFile(path_);
    ASSERT_TRUE(view);
    // The file exists and can be read, but holds zero where the signature belongs, so a reader can
    // tell it from a finished dump.
    EXPECT_EQ(view->signature, 0u);
}

TEST_F(MinidumpTest, EveryDumpTypeOpensInLldb) {
    if (!qv::test::LldbAvailable()) GTEST_SKIP() << "lldb is not installed (scripts/install-deps.sh brings it)";
    // Two parked threads plus this one make three, which is why "thread #3" must appear below.
    ParkedThreads parked(2);
    // The flags build up: 0x5 is data segments plus handle data, 0x25 adds unloaded modules, and
    // 0x1A25 adds private memory, memory info and thread info.
    for (std::uint32_t type : {0x0u, 0x5u, 0x25u, 0x1A25u}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(Write(static_cast<MINIDUMP_TYPE>(type)));
        const auto description = qv::test::DescribeDumpWithLldb(path_);
        ASSERT_TRUE(description);
        EXPECT_NE(description->find("Exception 0xc0000005"), std::string::npos) << *description;
        EXPECT_NE(description->find("thread #3"), std::string::npos) << *description;
        EXPECT_NE(description->find("platform_minidump_test"), std::string::npos) << *description;
        EXPECT_NE(description->find("libc.so"), std::string::npos) << *description;
    }
}

}  // namespace

namespace {

TEST(MiniDumpWriteDumpTest, WritesThroughAFileHandleOfTheLayer) {
    qv::test::TempMachineRoot root;
    const std::u16string path = qv::ToUtf16(root.path() + "/handle.dmp");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CONTEXT context;
    RtlCaptureContext(&context);
    EXCEPTION_RECORD record;
    record.ExceptionCode = EXCEPTION_BREAKPOINT;
    EXCEPTION_POINTERS pointers{&record, &context};
    MINIDUMP_EXCEPTION_INFORMATION exception{GetCurrentThreadId(), &pointers, FALSE};
    EXPECT_TRUE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &exception, nullptr, nullptr));
    // A process id other than the caller's is refused as unsupported.
    EXPECT_FALSE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId() + 1, file, MiniDumpNormal, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    // Client pointers would refer to the address space of another process, so the call must reject
    // them as an invalid parameter.
    exception.ClientPointers = TRUE;
    EXPECT_FALSE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &exception, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // From here on the variable holds a closed handle, and the next call must report that instead
    // of writing.
    CloseHandle(file);
    EXPECT_FALSE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // Read only after the three refused calls, so it also shows that they left the first dump in
    // place. Two of them passed no exception, so a dump written by either would lack the exception
    // stream checked here.
    const auto view = qv::test::ReadDumpFile(qv::ToUtf8(path));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->signature, md::kSignature);
    ASSERT_TRUE(view->Find(md::kExceptionStream));
    EXPECT_EQ(view->At<md::ExceptionStream>(view->Find(md::kExceptionStream)->rva).Exception.ExceptionCode,
              EXCEPTION_BREAKPOINT);
}

}  // namespace
