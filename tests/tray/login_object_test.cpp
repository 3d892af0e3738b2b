// The sign-in object's own rules: the credential hash, the map check and the
// toolbar's hash library, without the service.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/login_object.h"
#include "core/toolbar_hash.h"
#include "remoting/objects/idl_object_wrapper.h"
#include "temp_machine_root.h"
#include "win/file.h"
#include "win/utf.h"

namespace {

using LoginObject = CQVIDLObject<CQVTrayLoginObject>;

TEST(CredentialHashTest, HashesAsTheAccountServiceDoes) {
    // The first row pins this hash to a known value, so the next two rows can use it as their
    // expected result. An empty expected text means the input is refused instead of hashed.
    const CStringW bob = CQVTrayLoginObject::Hash(CStringW(u"bob"), CStringW(u"secret"));
    const struct {
        const char* name;
        const char16_t* first;
        const char16_t* second;
        const char16_t* expected;
    } cases[] = {
        {"known answer", u"bob", u"secret", u"dd7f15f0f7b52ea6dd4532890f3586614f74e7a37577f4532823554626f2a266"},
        {"upper case folds", u"BOB", u"secret", bob.GetString()},
        {"cut at the first space", u"Bob Smith", u"secret", bob.GetString()},
        {"empty user", u"", u"secret", u""},
        {"empty password", u"bob", u"", u""},
        {"no 8-bit form", u"bob", u"\u043f\u0430\u0440\u043e\u043b\u044c", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CQVTrayLoginObject::Hash(CStringW(c.first), CStringW(c.second)).Str(), c.expected) << c.name;
    }
    // A password is taken whole, spaces included.
    EXPECT_NE(CQVTrayLoginObject::Hash(CStringW(u"bob"), CStringW(u"se cret")).Str(),
              CQVTrayLoginObject::Hash(CStringW(u"bob"), CStringW(u"se")).Str());
    // A leading space leaves an empty first text, which is still hashed.
    EXPECT_EQ(CQVTrayLoginObject::Hash(CStringW(u" bob"), CStringW(u"secret")).GetLength(), 64);
}

// Feeds the object account values directly through DataValuesUpdate, with no hub or service behind
// it.
class UserInfoMapTest : public ::testing::Test {
protected:
    UserInfoMapTest() {
        LoginObject::CreateInstance(&m_login);
        m_login->AddRef();
    }
    ~UserInfoMapTest() override { m_login->Release(); }

    // Delivers one value, PWHash, under the path Framework/Accounts/`name`, packed as a list
    // holding a single package.
    void PublishAccount(const char16_t* name, const std::u16string& pwHash) {
        qvidl_framework::DataValue value;
        value.valueName = u"PWHash";
        value.values.AddTail(CStringW(pwHash.c_str()));
        qvidl_framework::DataValuePackage package;
        for (const char16_t* component : {u"Framework", u"Accounts", name}) package.path.AddTail(CStringW(component));
        package.dataValues.AddTail(value);
        CQVSerializableList<qvidl_framework::DataValuePackage> packages;
        packages.AddTail(package);
        bool initial = false;
        m_login->DataValuesUpdate(&packages, &initial);
    }

    LoginObject* m_login = nullptr;
};

TEST_F(UserInfoMapTest, APasswordHashTextMatchesOnlyWhenWellFormedAndEqual) {
    // A published text is 64 characters of salt followed by 64 of hash, where the second half is
    // Hash(salt, password hash). The salt has no letters or spaces, so the case folding and the
    // cut at a space leave it as it is.
    const std::u16string salt(64, u'5');
    const CStringW hashed = CQVTrayLoginObject::Hash(CStringW(u"bob"), CStringW(u"secret"));
    const std::u16string salted = CQVTrayLoginObject::Hash(CStringW(salt.c_str()), hashed).Str();
    // The length rows miss 128 characters by one on either side: substr(1) drops the first salt
    // digit and leaves 127, the added "0" makes 129. The upper-case row shows that the comparison
    // is case-sensitive.
    const struct {
        const char* name;
        std::u16string text;
        int expected;
    } cases[] = {
        {"salt and salted hash", salt + salted, CQVTrayLoginObject::kMatch},
        {"another salted hash", salt + std::u16string(64, u'0'), CQVTrayLoginObject::kMismatch},
        {"upper-case digits", salt + CStringW(salted.c_str()).MakeUpper().Str(), CQVTrayLoginObject::kMismatch},
        {"one digit short", (salt + salted).substr(1), CQVTrayLoginObject::kMismatch},
        {"one digit more", salt + salted + u"0", CQVTrayLoginObject::kMismatch},
        {"empty", u"", CQVTrayLoginObject::kMismatch},
    };
    // The matching row comes first, so the rows after it also show that a new publication replaces
    // bob's earlier entry; a stale one would still match.
    for (const auto& c : cases) {
        PublishAccount(u"bob", c.text);
        EXPECT_EQ(m_login->CheckUserInfoMap(CStringW(u"bob"), hashed), c.expected) << c.name;
    }
    // Nothing was published for alice, which is told apart from a wrong password.
    EXPECT_EQ(m_login->CheckUserInfoMap(CStringW(u"alice"), hashed), CQVTrayLoginObject::kNoEntry);
}

// Runs in a folder of its own as the current folder, restored afterwards.
class ToolbarHashTest : public ::testing::Test {
protected:
    ToolbarHashTest() {
        m_previous = std::filesystem::current_path();
        // Two levels below the root, so that ".." in ProductFolder still ends inside the temporary
        // tree.
        m_work = std::filesystem::path(m_root.path()) / "program" / "bin";
        std::filesystem::create_directories(m_work);
        // The current folder belongs to the whole process, so no other code in it may rely on
        // relative paths while such a test runs.
        std::filesystem::current_path(m_work);
    }
    // The destructor's body runs before the members are destroyed, so the process has left the
    // folder by the time m_root goes.
    ~ToolbarHashTest() override { std::filesystem::current_path(m_previous); }

    void Install(const std::filesystem::path& folder, bool generic, bool hash) {
        std::filesystem::create_directories(folder);
        if (generic) std::filesystem::copy_file(QV_TOOLBAR_STAND_IN, folder / "GenericSB.dll");
        if (hash) std::filesystem::copy_file(QV_TOOLBAR_STAND_IN, folder / "LPBar.dll");
    }
    std::filesystem::path ProductFolder() const { return m_work / ".." / "products" / "TARN"; }

    qv::test::TempMachineRoot m_root;
    std::filesystem::path m_previous;
    std::filesystem::path m_work;
};

TEST_F(ToolbarHashTest, InstalledOnlyWithBothLibrariesInOneFolder) {
    EXPECT_FALSE(qvtray::IsToolbarInstalled());
    Install(m_work, false, true);
    EXPECT_FALSE(qvtray::IsToolbarInstalled());
    CStringW hash;
    EXPECT_TRUE(qvtray::ToolbarHash(CStringW(u"bob"), CStringW(u"pw"), hash)) << "LPBar.dll alone still hashes";
    // Adds the missing half of the pair beside the LPBar.dll installed above.
    Install(m_work, true, false);
    EXPECT_TRUE(qvtray::IsToolbarInstalled());
}

TEST_F(ToolbarHashTest, TheProductFolderComesFirst) {
    Install(ProductFolder(), true, true);
    EXPECT_TRUE(qvtray::IsToolbarInstalled());
    CStringW hash;
    ASSERT_TRUE(qvtray::ToolbarHash(CStringW(u"bob"), CStringW(u"pw"), hash));
    EXPECT_EQ(hash.Str(), u"toolbar:bob:pw");
}

TEST_F(ToolbarHashTest, FailuresAndOverlongTextsFallBackToTheBuiltInHash) {
    Install(m_work, true, true);
    CStringW hash;
    EXPECT_FALSE(qvtray::ToolbarHash(CStringW(u"fail"), CStringW(u"pw"), hash));
    const std::u16string longest(qvtray::kToolbarTextUnits - 1, u'x');
    // With the extra character the text is exactly kToolbarTextUnits long. It is tried as the user
    // and then as the password, since each has to be refused by itself.
    EXPECT_FALSE(qvtray::ToolbarHash(CStringW((longest + u"x").c_str()), CStringW(u"pw"), hash));
    EXPECT_FALSE(qvtray::ToolbarHash(CStringW(u"bob"), CStringW((longest + u"x").c_str()), hash));
}

}  // namespace
