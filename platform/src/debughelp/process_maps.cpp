/*
 * Turns the text of /proc/self/maps into mappings and then into a module table, all in fixed
 * buffers. ForEachMapping cuts the text into lines, ParseLine splits one line in place, and the
 * visitor receives the result. ModuleTable::Read passes a ModuleBuilder as the visitor's context;
 * it joins neighbouring mappings of one file into a record and relies on the address order of the
 * listing. Find then searches the finished records.
 */
#include "process_maps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "safe_text.h"

namespace qv::dbghelp {
namespace {

constexpr std::size_t kLineCapacity = 4096 + 256;

// "start-end perms offset major:minor inode   path"
bool ParseLine(char* text, MapLine& line) {
    const char* p = text;
    line.start = ReadHex(p);
    if (*p++ != '-') return false;
    line.end = ReadHex(p);
    if (*p++ != ' ') return false;
    line.permissions = 0;
    // Each flag has its own column, so "r-xp" gives kMapRead | kMapExecute, which is 0x5.
    if (p[0] == 'r') line.permissions |= kMapRead;
    if (p[1] == 'w') line.permissions |= kMapWrite;
    if (p[2] == 'x') line.permissions |= kMapExecute;
    if (p[3] == 's') line.permissions |= kMapShared;
    p += 4;
    if (*p++ != ' ') return false;
    line.offset = ReadHex(p);
    if (*p++ != ' ') return false;
    const std::uint64_t major = ReadHex(p);
    if (*p++ != ':') return false;
    const std::uint64_t minor = ReadHex(p);
    // Both halves are hexadecimal: "08:01" becomes 0x800000001.
    line.device = major << 32 | minor;
    if (*p++ != ' ') return false;
    line.inode = ReadDecimal(p);
    while (*p == ' ') ++p;
    line.path = p;
    // A file removed while mapped keeps its old name with this mark.
    const char deleted[] = " (deleted)";
    const std::size_t length = TextLength(p);
    const std::size_t markLength = sizeof(deleted) - 1;
    // "/lib/a.so (deleted)" has 19 characters and the mark has 10, so the terminator lands at
    // index 9 and leaves "/lib/a.so".
    if (length > markLength && TextEquals(p + length - markLength, deleted)) text[(p - text) + length - markLength] = '\0';
    return true;
}

}  // namespace

bool ForEachMapping(MapVisitor visit, void* context) {
    int fd;
    do {
        fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    char buffer[4096];
    char line[kLineCapacity];
    // Kept across reads, because a 4096-byte chunk may end in the middle of a line.
    std::size_t lineLength = 0;
    bool overlong = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c != '\n') {
                // One byte stays free for the terminator. A line that does not fit is dropped
                // whole, not parsed with a cut path.
                if (lineLength + 1 < kLineCapacity) line[lineLength++] = c;
                else overlong = true;
                continue;
            }
            line[lineLength] = '\0';
            MapLine parsed;
            if (!overlong && ParseLine(line, parsed)) visit(parsed, context);
            lineLength = 0;
            overlong = false;
        }
    }
    ::close(fd);
    return true;
}

namespace {

struct ModuleBuilder {
    ModuleTable* table;
    bool open = false;  // a run of one file is being collected
    bool executable = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    ModuleRecord current;

    void Close() {
        // A run with no executable mapping, or one past kCapacity, is dropped. Its path was the
        // last one appended, so setting pathsUsed back to its offset releases just those bytes.
        if (open && executable && table->count < ModuleTable::kCapacity) table->modules[table->count++] = current;
        else if (open) table->pathsUsed = current.pathOffset;  // give the path back
        open = false;
    }

    void Add(const MapLine& line) {
        const bool fileBacked = line.inode != 0 && line.path[0] == '/';
        // A linker may leave unmapped pages between a module's segments; a
        // mapping of the file's start after such a hole is another load.
        const bool follows = line.start == current.end || (line.start > current.end && line.offset != 0);
        if (open && fileBacked && line.device == device && line.inode == inode && follows) {
            // With 0x1000-0x2000 at offset 0, 0x2000-0x5000, and 0x6000-0x7000 at offset 0x4000,
            // all of one file, the record keeps base 0x1000 and its end grows to 0x7000, hole
            // included.
            current.end = line.end;
            executable = executable || (line.permissions & kMapExecute);
            return;
        }
        Close();
        if (!fileBacked) return;
        const std::size_t length = TextLength(line.path);
        // Without room for the path and its terminator the module is left out; `open` is still
        // false after Close, so nothing half-filled gets stored.
        if (table->pathsUsed + length + 1 > ModuleTable::kPathCapacity) return;
        current.base = line.start;
        current.end = line.end;
        current.pathOffset = static_cast<std::uint32_t>(table->pathsUsed);
        CopyCut(table->paths + table->pathsUsed, length + 1, line.path, length);
        table->pathsUsed += length + 1;
        device = line.device;
        inode = line.inode;
        executable = (line.permissions & kMapExecute) != 0;
        open = true;
    }
};

}  // namespace

bool ModuleTable::Read() {
    count = 0;
    pathsUsed = 0;
    ModuleBuilder builder{this, false, false, 0, 0, {}};
    const bool read = ForEachMapping([](const MapLine& line, void* context) { static_cast<ModuleBuilder*>(context)->Add(line); },
                                     &builder);
    // A run is closed by the mapping after it, so the last one has to be closed by hand.
    builder.Close();
    return read;
}

const ModuleRecord* ModuleTable::Find(std::uintptr_t address) const {
    for (std::size_t i = 0; i < count; ++i)
        if (address >= modules[i].base && address < modules[i].end) return &modules[i];
    return nullptr;
}

}  // namespace qv::dbghelp
