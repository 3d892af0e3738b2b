// The module table, read from the test's own mappings of a scratch file laid
// out as a loader lays out a module's segments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "process_maps.h"

namespace {

using qv::dbghelp::ModuleRecord;
using qv::dbghelp::ModuleTable;

struct Piece {
    int page;      // where in the span
    int filePage;  // which page of the file
    int protection;
};

struct Layout {
    const char* name;
    std::vector<Piece> pieces;  // pages of the span no piece covers stay unmapped
    int probePage;
    int basePage;
    int endPage;
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

constexpr int kSpanPages = 4;

// A span of pages holding the pieces of a four-page scratch file.
class MappedFile {
public:
    explicit MappedFile(const std::vector<Piece>& pieces) : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
        std::string path = testing::TempDir() + "qv-module-XXXXXX";
        fd_ = mkstemp(path.data());
        if (fd_ < 0) return;
        unlink(path.c_str());
        if (ftruncate(fd_, static_cast<off_t>(kSpanPages * page_)) != 0) return;
        void* span = mmap(nullptr, kSpanPages * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (span == MAP_FAILED) return;
        span_ = static_cast<char*>(span);
        munmap(span_, kSpanPages * page_);
        for (const Piece& piece : pieces) {
            void* at = mmap(Page(piece.page), page_, piece.protection, MAP_PRIVATE | MAP_FIXED_NOREPLACE, fd_,
                            static_cast<off_t>(piece.filePage * page_));
            if (at != Page(piece.page)) return;
        }
        ok_ = true;
    }
    ~MappedFile() {
        if (span_) munmap(span_, kSpanPages * page_);
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return ok_; }
    char* Page(int index) const { return span_ + static_cast<std::size_t>(index) * page_; }
    std::uintptr_t Address(int page) const { return reinterpret_cast<std::uintptr_t>(Page(page)); }

private:
    std::size_t page_;
    int fd_ = -1;
    char* span_ = nullptr;
    bool ok_ = false;
};

class ModuleTableLayouts : public testing::TestWithParam<Layout> {};

TEST_P(ModuleTableLayouts, AModuleSpansItsSegmentsAcrossHoles) {
    const Layout& layout = GetParam();
    // Allocated first, so that nothing of the test's own lands in a hole.
    auto table = std::make_unique<ModuleTable>();
    MappedFile file(layout.pieces);
    ASSERT_TRUE(file.ok()) << "the scratch file could not be mapped";
    ASSERT_TRUE(table->Read());
    const ModuleRecord* module = table->Find(file.Address(layout.probePage) + 16);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->base, file.Address(layout.basePage));
    EXPECT_EQ(module->end, file.Address(layout.endPage));
}

constexpr int kRead = PROT_READ;
constexpr int kCode = PROT_READ | PROT_EXEC;

INSTANTIATE_TEST_SUITE_P(
    Layouts, ModuleTableLayouts,
    testing::Values(Layout{"Contiguous", {{0, 0, kRead}, {1, 1, kCode}, {2, 2, kRead}}, 1, 0, 3},
                    Layout{"HoleBeforeTheCode", {{0, 0, kRead}, {2, 1, kCode}, {3, 2, kRead}}, 2, 0, 4},
                    Layout{"HoleAfterTheCode", {{0, 0, kCode}, {2, 1, kRead}}, 2, 0, 3},
                    Layout{"SecondLoadAfterAHole", {{0, 0, kCode}, {2, 0, kCode}, {3, 1, kRead}}, 3, 2, 4}),
    [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace
