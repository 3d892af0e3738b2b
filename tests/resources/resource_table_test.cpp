/*
 * Writes small tables of tab-separated text to a temporary file and passes them through
 * ReadResourceTable, once with good rows of several kinds and then with rows that break a single
 * rule. Good tables are compared field by field, bad ones by a fragment of the error message. The
 * fixture's Read overwrites the same file, so a call sees only the content given to it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "resource_table.h"
#include "temp_machine_root.h"

namespace {

using qv::standin::ColourKey;
using qv::standin::Kind;
using qv::standin::StandInResource;

class ResourceTableTest : public ::testing::Test {
protected:
    bool Read(const std::string& content, std::vector<StandInResource>* rows, std::string* error) {
        const std::string path = (std::filesystem::path(root_.path()) / "table.tsv").string();
        FILE* file = std::fopen(path.c_str(), "w");
        std::fputs(content.c_str(), file);
        std::fclose(file);
        return qv::standin::ReadResourceTable(path, rows, error);
    }

    qv::test::TempMachineRoot root_;
};

// Comment lines and blank lines are skipped: eight lines give six rows, in the order of the file.
// An empty text still needs its tab, since a row has seven fields.
TEST_F(ResourceTableTest, ReadsEveryKind) {
    std::vector<StandInResource> rows;
    std::string error;
    ASSERT_TRUE(Read("# comment\n"
                     "2005\ticon\t16,32,48p\talpha\tstate\ttray\t\n"
                     "\n"
                     "1175\tbitmap\t560x430\tnone\tbackground\tprogress\t\n"
                     "1095\tbitmap\t275x113\tmagenta\tballoon\tballoon\t\n"
                     "1002\tbitmap\t16x16\ttop-left\tmenu image\tmenu\t\n"
                     "1124\tpng\t32x32\talpha\ticon\tballoon\t\n"
                     "227\tstring\t-\t-\tcompany\tprogress\tQuorvel Software\n",
                     &rows, &error))
        << error;
    // Asserted first because the checks below index the rows directly.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].kind, Kind::Icon);
    ASSERT_EQ(rows[0].iconImages.size(), 3u);
    // In 16,32,48p the suffix belongs to one size: the third image is 48 and PNG, the first is
    // not.
    EXPECT_EQ(rows[0].iconImages[2].size, 48);
    EXPECT_TRUE(rows[0].iconImages[2].png);
    EXPECT_FALSE(rows[0].iconImages[0].png);
    EXPECT_EQ(rows[1].width, 560);
    EXPECT_EQ(rows[1].height, 430);
    EXPECT_EQ(rows[2].key, ColourKey::Magenta);
    EXPECT_EQ(rows[3].key, ColourKey::TopLeft);
    EXPECT_EQ(rows[4].kind, Kind::Png);
    EXPECT_EQ(rows[5].text, "Quorvel Software");
    EXPECT_EQ(qv::standin::ImageFileName(rows[0]), "icon_2005.ico");
    EXPECT_EQ(qv::standin::ImageFileName(rows[1]), "bitmap_1175.bmp");
    EXPECT_EQ(qv::standin::ImageFileName(rows[4]), "png_1124.png");
    // A string has no image file, so its name is empty; the others are made of the kind, the id
    // and the extension.
    EXPECT_EQ(qv::standin::ImageFileName(rows[5]), "");
}

TEST_F(ResourceTableTest, RefusesMalformedRows) {
    // Ids run from 1 to 65535, so 0 and 65536 are refused with the same message. A repeated id is
    // refused even between a bitmap and a PNG.
    const struct {
        const char* title;
        const char* row;
        const char* message;
    } cases[] = {
        {"too few fields", "1\tbitmap\t1x1\tnone\tp\tu\n", "seven fields"},
        {"id 0", "0\tbitmap\t1x1\tnone\tp\tu\t\n", "the id is a number"},
        {"id beyond 16 bits", "65536\tbitmap\t1x1\tnone\tp\tu\t\n", "the id is a number"},
        {"unknown kind", "1\tcursor\t1x1\tnone\tp\tu\t\n", "unknown kind"},
        {"unknown key", "1\tbitmap\t1x1\tgreen\tp\tu\t\n", "unknown colour key"},
        {"size without x", "1\tbitmap\t11\tnone\tp\tu\t\n", "WxH"},
        {"size too large", "1\tpng\t2000x1\tnone\tp\tu\t\n", "WxH"},
        {"icon size beyond 256", "1\ticon\t16,512\talpha\tp\tu\t\n", "16,32,48p"},
        {"string with a size", "1\tstring\t1x1\t-\tp\tu\ttext\n", "no size and a text"},
        {"string without text", "1\tstring\t-\t-\tp\tu\t\n", "no size and a text"},
        {"image with a text", "1\tbitmap\t1x1\tnone\tp\tu\ttext\n", "only strings"},
        {"no purpose", "1\tbitmap\t1x1\tnone\t\tu\t\n", "purpose"},
        {"an id twice", "1\tbitmap\t1x1\tnone\tp\tu\t\n1\tpng\t1x1\tnone\tp\tu\t\n", "twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<StandInResource> rows;
        std::string error;
        EXPECT_FALSE(Read(c.row, &rows, &error));
        // Looks for a fragment, so the message may say more, but it has to name the rule that was
        // broken.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// Strings are numbered apart from images: id 1 as a bitmap and as a string are two rows, not a
// duplicate.
TEST_F(ResourceTableTest, AStringMayShareTheIdOfAnImage) {
    std::vector<StandInResource> rows;
    std::string error;
    EXPECT_TRUE(Read("1\tbitmap\t1x1\tnone\tp\tu\t\n1\tstring\t-\t-\tp\tu\ttext\n", &rows, &error)) << error;
    EXPECT_EQ(rows.size(), 2u);
}

}  // namespace
