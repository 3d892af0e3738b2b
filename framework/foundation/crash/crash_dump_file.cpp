/*
 * Writes a crash dump and a log of its progress beside it, in three stages. PrepareDumpPaths
 * builds the path prefix ahead of time, FormatDumpPaths adds the dump's number in the caller's
 * buffers, and WriteDumpWithNotes does the writing through raw descriptors. The ready flag links
 * the first two: an unprepared prefix makes formatting fail. Notes go out around the steps of the
 * writing, so if the process dies midway the last one shows how far it got.
 */
#include "crash/crash_dump_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "win/format.h"
#include "win/kernel.h"
#include "win/utf.h"

namespace qv::crash {
namespace {

// The test keeps one place for the terminator: capacity 4 takes "abc" and refuses "abcd". A
// refused text leaves the buffer partly filled, so callers must drop it.
bool Append(char* out, std::size_t capacity, std::size_t& length, const char* text) {
    for (; *text; ++text) {
        if (length + 1 >= capacity) return false;
        out[length++] = *text;
    }
    out[length] = 0;
    return true;
}

// The notes file, open for the whole dump: one descriptor, one write per note.
class NotesFile {
public:
    // O_APPEND keeps the notes already at that path. A failed open leaves fd_ negative; notes are
    // then skipped and the dump goes on.
    explicit NotesFile(const char* path) : fd_(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666)) {}
    ~NotesFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    NotesFile(const NotesFile&) = delete;
    NotesFile& operator=(const NotesFile&) = delete;

    // One note of plain ASCII, in UTF-16 with a line feed.
    void Note(const char* text) {
        char16_t line[256];
        std::size_t length = 0;
        // At most 254 characters are taken, which leaves room for the line feed. Put gets a count,
        // so no terminator is needed.
        for (; text[length] && length + 2 < sizeof(line) / sizeof(line[0]); ++length)
            line[length] = static_cast<unsigned char>(text[length]);
        line[length++] = u'\n';
        Put(line, length);
    }
    void NoteFormatted(const char16_t* format, ...) {
        char16_t line[256];
        va_list args;
        va_start(args, format);
        int length = qv::FormatWideBoundedV(line, sizeof(line) / sizeof(line[0]) - 1, format, args);
        va_end(args);
        // A cut text counts as 254 units, and the line feed takes the terminator's place after
        // them.
        if (length < 0) length = static_cast<int>(sizeof(line) / sizeof(line[0])) - 2;
        line[length++] = u'\n';
        Put(line, static_cast<std::size_t>(length));
    }

private:
    void Put(const char16_t* line, std::size_t units) {
        if (fd_ < 0) return;
        const char* bytes = reinterpret_cast<const char*>(line);
        std::size_t left = units * sizeof(char16_t);
        // write may take only part of the bytes, so the loop goes on from there; an error drops
        // the rest of the note.
        while (left > 0) {
            const ssize_t written = ::write(fd_, bytes, left);
            if (written <= 0) return;
            bytes += written;
            left -= static_cast<std::size_t>(written);
        }
    }

    int fd_;
};

BOOL CALLBACK DumpCallback(PVOID, PMINIDUMP_CALLBACK_INPUT input, PMINIDUMP_CALLBACK_OUTPUT output) {
    if (!input || !output) return FALSE;
    switch (input->CallbackType) {
    case ModuleCallback:
    case ThreadCallback:
    case ThreadExCallback:
    case IncludeThreadCallback:
    case IncludeModuleCallback:
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

PreparedDumpPaths PrepareDumpPaths(const char16_t* normalizedFolder, const char16_t* exeName) {
    PreparedDumpPaths paths;
    // Folder and name are joined with no separator, so the folder must already end in one.
    std::string prefix = qv::ToUtf8(std::u16string(normalizedFolder) + exeName + u"_");
    // Replacing byte by byte works after the conversion, because no byte of a multi-byte UTF-8
    // sequence equals a backslash.
    for (char& c : prefix)
        if (c == '\\') c = '/';
    std::size_t length = 0;
    if (!Append(paths.prefix, sizeof(paths.prefix), length, prefix.c_str())) return PreparedDumpPaths();
    paths.prefixLength = length;
    paths.ready = true;
    return paths;
}

bool FormatDumpPaths(const PreparedDumpPaths& paths, DWORD number, char (&dumpPath)[kCrashPathCapacity],
                     char (&notesPath)[kCrashPathCapacity]) {
    if (!paths.ready) return false;
    char digits[16];
    int count = 0;
    // Digits come out lowest first and are reversed below: 42 gives 2, 4, 0, 0, 0, 0 and then
    // "000042". The largest DWORD has ten digits, which fits.
    for (DWORD value = number; value != 0 || count < 6; value /= 10) digits[count++] = static_cast<char>('0' + value % 10);
    char numberText[16];
    for (int i = 0; i < count; ++i) numberText[i] = digits[count - 1 - i];
    numberText[count] = 0;
    std::size_t length = 0;
    if (!Append(dumpPath, sizeof(dumpPath), length, paths.prefix) || !Append(dumpPath, sizeof(dumpPath), length, numberText) ||
        !Append(dumpPath, sizeof(dumpPath), length, ".dmp"))
        return false;
    std::size_t notesLength = 0;
    // The notes name keeps the dump's own ending, as in "app_000042.dmp.dmpdebugger".
    return Append(notesPath, sizeof(notesPath), notesLength, dumpPath) &&
           Append(notesPath, sizeof(notesPath), notesLength, ".dmpdebugger");
}

bool WriteDumpWithNotes(const char* dumpPath, const char* notesPath, EXCEPTION_POINTERS* pointers, bool unhandled,
                        MINIDUMP_TYPE type) {
    NotesFile notes(notesPath);
    notes.Note("About to create file...");
    const int fd = ::open(dumpPath, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    notes.Note("File Created!");
    notes.Note("About to zero mdei memory...");
    MINIDUMP_EXCEPTION_INFORMATION exception{};
    notes.Note("Memory mdei zeroed.");
    // The dump names the calling thread as the one that faulted, so this must run on that thread.
    exception.ThreadId = GetCurrentThreadId();
    exception.ExceptionPointers = pointers;
    exception.ClientPointers = FALSE;
    notes.Note("About to zero musi memory...");
    MINIDUMP_USER_STREAM_INFORMATION userStreams{};
    notes.Note("Memory mdei zeroed.");
    notes.Note("About to zero mci memory...");
    MINIDUMP_CALLBACK_INFORMATION callback{};
    notes.Note("Memory mci zeroed.");
    notes.Note("About to set callback...");
    callback.CallbackRoutine = &DumpCallback;
    callback.CallbackParam = nullptr;
    notes.Note("Callback set.");
    if (unhandled) notes.Note("Larger dump is set.");

    notes.Note("About to call MiniDumpWriteDump.");
    // Handles at full width: the build is 64-bit. The file is a descriptor here.
    notes.NoteFormatted(u"ProcessHandle: 0x%I64X ProcessId: %d HFile: 0x%I64X MINIDUMP_TYPE: 0x%X",
                        reinterpret_cast<ULONGLONG>(GetCurrentProcess()), GetCurrentProcessId(),
                        static_cast<ULONGLONG>(fd), static_cast<DWORD>(type));
    // Without pointers the dump carries no exception information, and the callback takes part only
    // for an unhandled exception.
    const BOOL result = qv::dbghelp::MiniDumpWriteDumpToDescriptor(
        fd, type, pointers ? &exception : nullptr, &userStreams, unhandled ? &callback : nullptr);
    // Read before the next notes and the close, which could change it.
    const DWORD error = GetLastError();
    notes.Note("MiniDumpWriteDump finished.");
    notes.Note("about to close handle...");
    ::close(fd);
    notes.Note("Handle closed.");
    if (!result) {
        notes.Note("DELETING dump file because the return value was 0!!!!");
        notes.NoteFormatted(u"0x%X", error);
        ::unlink(dumpPath);
    }
    return result != FALSE;
}

}  // namespace qv::crash
