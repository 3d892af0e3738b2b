/*
 * Looks into a dump either by running lldb on it as a batch job or by loading the whole file and
 * picking values out at fixed offsets. ReadDumpFile fills the header fields and the stream
 * directory; Find and StringAt then work on that copy in memory. Reads through At that reach past
 * the end give zero.
 */
#include "minidump_reader.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_program.h"

namespace qv::test {
namespace {

std::string FindLldb() {
    // The first executable candidate wins, so the unversioned name goes before the numbered ones.
    for (const char* candidate : {"/usr/bin/lldb", "/usr/bin/lldb-14", "/usr/bin/lldb-15", "/usr/bin/lldb-16"})
        if (::access(candidate, X_OK) == 0) return candidate;
    return {};
}

// Debian's lldb 14 looks for its Python module in a folder that does not
// exist; point it at the one that does, or every command fails to start.
std::vector<std::string> LldbEnvironment() {
    namespace fs = std::filesystem;
    std::error_code error;
    for (const auto& llvm : fs::directory_iterator("/usr/lib", error)) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (llvm.path().filename().string().rfind("llvm-", 0) != 0) continue;
        for (const auto& python : fs::directory_iterator(llvm.path() / "lib", error)) {
            const fs::path packages = python.path() / "dist-packages";
            if (python.path().filename().string().rfind("python3.", 0) == 0 && fs::exists(packages / "lldb"))
                return {"PYTHONPATH=" + packages.string()};
        }
    }
    return {};
}

}  // namespace

bool LldbAvailable() { return !FindLldb().empty(); }

std::optional<std::string> DescribeDumpWithLldb(const std::string& dumpPath) {
    const std::string lldb = FindLldb();
    if (lldb.empty()) return std::nullopt;
    // The text is returned whatever lldb's exit status, so its error messages come back as output
    // too.
    const ProgramResult result = RunProgram(lldb, {"--batch", "-c", dumpPath, "-o", "thread list", "-o", "image list"},
                                            LldbEnvironment());
    return result.output;
}

// The first stream of that type, or null; the pointer leads into `streams` and lasts only while
// that vector is unchanged.
const DumpStream* DumpFileView::Find(std::uint32_t type) const {
    for (const auto& stream : streams)
        if (stream.type == type) return &stream;
    return nullptr;
}

std::string DumpFileView::StringAt(std::uint32_t rva) const {
    // The length counts bytes, not characters, and the text follows its four bytes: a length of 6
    // at rva 100 reads units at 104, 106 and 108.
    const auto length = At<std::uint32_t>(rva);
    std::string text;
    for (std::uint32_t i = 0; i < length; i += 2) {
        const auto unit = At<std::uint16_t>(rva + 4 + i);
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return text;
}

std::optional<DumpFileView> ReadDumpFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    DumpFileView view;
    view.bytes = content.str();
    if (view.bytes.size() < 32) return std::nullopt;
    view.signature = view.At<std::uint32_t>(0);
    const auto count = view.At<std::uint32_t>(8);
    const auto directory = view.At<std::uint32_t>(12);
    view.flags = view.At<std::uint64_t>(24);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries are 12 bytes: type, size, rva. With the directory at 32, entry 2 starts at 56;
        // the 64-bit factor keeps the sum from wrapping.
        const std::uint64_t entry = directory + i * 12ull;
        view.streams.push_back({view.At<std::uint32_t>(entry), view.At<std::uint32_t>(entry + 4),
                                view.At<std::uint32_t>(entry + 8)});
    }
    return view;
}

}  // namespace qv::test
