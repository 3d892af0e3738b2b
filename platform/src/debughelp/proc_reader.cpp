/*
 * Reads thread, descriptor and time information from /proc with plain system calls and fixed
 * buffers on the stack. The parsers build a path with ProcPath, load the text with ReadSmallFile
 * and step through its blank-separated fields. Folders are listed by ForEachNumberedEntry, which
 * hands each number to a visitor.
 */
#include "proc_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "safe_text.h"

namespace qv::dbghelp {
namespace {

// A signal can interrupt open, which is then tried again. O_CLOEXEC keeps the descriptor out of
// programs started meanwhile by other threads.
int OpenRetrying(const char* path, int flags) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The record getdents64 fills in. The name runs on past its one declared byte, and length covers
// the whole record.
struct LinuxDirent64 {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

const char* SkipField(const char* p) {
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
    return p;
}

}  // namespace

// Loops because /proc may hand out a file in pieces. Longer text is cut at capacity - 1, leaving
// room for the terminator, so capacity must be at least 1.
long ReadSmallFile(const char* path, char* buffer, std::size_t capacity) {
    const int fd = OpenRetrying(path, O_RDONLY);
    if (fd < 0) return -1;
    std::size_t total = 0;
    while (total + 1 < capacity) {
        const ssize_t n = ::read(fd, buffer + total, capacity - 1 - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    buffer[total] = '\0';
    return static_cast<long>(total);
}

bool ForEachNumberedEntry(const char* folder, NumberVisitor visit, void* context) {
    const int fd = OpenRetrying(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (long offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + offset);
            const char* name = entry->name;
            // The digit test also drops "." and "..".
            if (*name >= '0' && *name <= '9') visit(static_cast<std::uint32_t>(ReadDecimal(name)), context);
            offset += entry->length;
        }
    }
    ::close(fd);
    return true;
}

// "task/", 42 and "/stat" give "/proc/self/task/42/stat".
void ProcPath(char* buffer, std::size_t capacity, const char* rest, std::uint32_t number, const char* suffix) {
    char digits[24];
    const std::size_t digitCount = WriteDecimal(digits, number);
    digits[digitCount] = '\0';
    std::size_t used = CopyCut(buffer, capacity, "/proc/self/");
    used += CopyCut(buffer + used, capacity - used, rest);
    used += CopyCut(buffer + used, capacity - used, digits);
    CopyCut(buffer + used, capacity - used, suffix);
}

bool BlockedThreadRegisters(std::uint32_t threadId, std::uint64_t& stackPointer, std::uint64_t& instructionPointer) {
    char path[64];
    ProcPath(path, sizeof(path), "task/", threadId, "/syscall");
    char text[256];
    if (ReadSmallFile(path, text, sizeof(text)) <= 0) return false;
    // "<nr> <a1> .. <a6> <sp> <pc>" in a system call, "-1 <sp> <pc>" blocked
    // otherwise, "running" while it runs.
    const char* p = text;
    int fields = 0;
    const char* values[9] = {};
    while (*p && *p != '\n' && fields < 9) {
        values[fields++] = p;
        p = SkipField(p);
    }
    // The minus sign marks a thread blocked outside a system call: three fields, pointers in the
    // last two.
    if (fields == 3 && text[0] == '-') {
        const char* sp = values[1];
        const char* pc = values[2];
        stackPointer = ReadHex(sp);
        instructionPointer = ReadHex(pc);
        return true;
    }
    // A system call line has 1 + 6 + 2 = 9 fields. "running" has one and ends here.
    if (fields != 9) return false;
    const char* sp = values[7];
    const char* pc = values[8];
    stackPointer = ReadHex(sp);
    instructionPointer = ReadHex(pc);
    return true;
}

bool ReadTaskTimes(std::uint32_t threadId, TaskTimes& times) {
    char path[64];
    if (threadId == 0) CopyCut(path, sizeof(path), "/proc/self/stat");
    else ProcPath(path, sizeof(path), "task/", threadId, "/stat");
    char text[1024];
    if (ReadSmallFile(path, text, sizeof(text)) <= 0) return false;
    // The command name may hold blanks: count fields after its ')'.
    const char* p = text;
    // Takes the last ')', since the name may contain one too: in "7 (a) b) S" the state is S.
    for (const char* q = text; *q; ++q)
        if (*q == ')') p = q + 1;
    while (*p == ' ') ++p;
    // p is at field 3 (state); utime is 14, stime 15, starttime 22.
    for (int field = 3; field < 14 && *p; ++field) p = SkipField(p);
    // Eleven skips lead from field 3 to 14. Reading a number stops at the blank after it, so
    // SkipField then moves on to the next field.
    times.userTicks = ReadDecimal(p);
    p = SkipField(p);
    times.kernelTicks = ReadDecimal(p);
    for (int field = 15; field < 22 && *p; ++field) p = SkipField(p);
    times.startTicks = ReadDecimal(p);
    return true;
}

std::uint64_t BootTime() {
    char text[8192];
    if (ReadSmallFile("/proc/stat", text, sizeof(text)) <= 0) return 0;
    for (const char* p = text; *p; ++p) {
        // The key counts only at the start of a line. Without it the result is 0.
        if ((p == text || p[-1] == '\n') && p[0] == 'b' && p[1] == 't' && p[2] == 'i' && p[3] == 'm' && p[4] == 'e' &&
            p[5] == ' ') {
            const char* value = p + 6;
            return ReadDecimal(value);
        }
    }
    return 0;
}

}  // namespace qv::dbghelp
