// qvreg: the registry of the machine root named by QV_MACHINE_ROOT, from the
// command line. Exit status: 0 done, 1 the registry refused, 2 bad usage.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "key_argument.h"
#include "value_text.h"
#include "win/registry.h"
#include "win/utf.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: qvreg list <KEY>\n"
    "       qvreg get <KEY> <name>\n"
    "       qvreg set <KEY> <name> sz|expand_sz|multi_sz|dword|qword|binary [<data>...]\n"
    "       qvreg delete <KEY> [<name>]\n"
    "KEY is a hive (HKLM, HKCU, HKCR, HKU or their long names) and a path, as\n"
    "HKLM\\SOFTWARE\\Quorvel\\Log. \"\" names the default value. dword and qword take\n"
    "decimal or 0x hex; multi_sz takes one argument per string; binary takes hex digits.\n"
    "delete without a name deletes the key with everything below it.\n";

std::string Narrow(const std::u16string& text) { return qv::ToUtf8(text); }

// Words for the error codes listed here. Any other code reads just "error", which loses nothing
// because Fail prints the number as well.
std::string ErrorText(LONG code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND: return "not found";
        case ERROR_ACCESS_DENIED: return "access denied";
        case ERROR_INVALID_HANDLE: return "invalid handle";
        case ERROR_INVALID_PARAMETER: return "invalid parameter";
        case ERROR_BAD_PATHNAME: return "bad key path";
        case ERROR_KEY_DELETED: return "the key was deleted";
        case ERROR_BADDB: return "the registry database is corrupt";
        case ERROR_CANTOPEN: return "cannot open the registry database";
        case ERROR_CANTREAD: return "cannot read the registry database";
        case ERROR_CANTWRITE: return "cannot write the registry database";
        case ERROR_DISK_FULL: return "the disk is full";
        default: return "error";
    }
}

// Returns the exit status, so a command can report a registry error and end in one return
// statement. The message goes to stderr, which keeps stdout for data.
int Fail(const std::string& what, LONG code) {
    std::fprintf(stderr, "qvreg: %s: %s (error %ld)\n", what.c_str(), ErrorText(code).c_str(),
                 static_cast<long>(code));
    return kExitFailed;
}

// The counterpart of Fail for bad arguments: prints the problem and then the usage text, and
// returns the other exit status.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "qvreg: %s\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

// A key handle closed when the command ends.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey() {
        if (key_) RegCloseKey(key_);
    }
    // A copy would close the same handle a second time.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    // For the open and create calls to fill in. Use it once per object: a second open would
    // overwrite the first handle without closing it.
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Reads a value of any size by asking until the buffer fits. With empty data the first call passes
// a null buffer and only learns the size. For a 12-byte value that call succeeds with size 12,
// data grows to 12, and the second call fills it.
LONG ReadValue(HKEY key, const std::u16string& name, DWORD* type, std::vector<BYTE>* data) {
    for (;;) {
        DWORD size = static_cast<DWORD>(data->size());
        const LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, type, data->empty() ? nullptr : data->data(), &size);
        // Success alone does not mean the bytes were copied, since a size query succeeds too. The
        // size must also fit the buffer that was passed; a zero-length value has nothing to copy
        // and is done at once.
        if (rc == ERROR_SUCCESS && (size <= data->size() || size == 0)) {
            data->resize(size);
            return rc;
        }
        if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return rc;
        data->resize(size);  // the value may grow between calls: ask again
    }
}

std::string ShownName(const std::u16string& name) { return name.empty() ? "(default)" : Narrow(name); }

// Gathers all values and subkeys before printing anything, because the column widths depend on the
// longest entries. A failure on the way therefore prints no partial listing.
int List(const qvreg::KeyArgument& keyArg) {
    OpenKey key;
    if (LONG rc = RegOpenKeyExW(keyArg.hive, keyArg.path.c_str(), 0, KEY_READ, key.out()); rc != ERROR_SUCCESS)
        return Fail("cannot open " + Narrow(keyArg.FullName()), rc);

    struct Line {
        std::string name, type, data;
    };
    std::vector<Line> values;
    std::vector<std::string> subKeys;
    std::vector<WCHAR> name(16384);
    for (DWORD index = 0;; ++index) {
        // The length is the buffer's capacity going in and the name's length coming out, so it
        // must be set afresh for each entry.
        DWORD length = static_cast<DWORD>(name.size());
        LONG rc = RegEnumValueW(key.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) return Fail("cannot list " + Narrow(keyArg.FullName()), rc);
        const std::u16string valueName(name.data(), length);
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
        // The enumeration fetched only the name; type and data come from a second lookup by that
        // name. Data is new for each value, so ReadValue starts with its size query.
        rc = ReadValue(key.get(), valueName, &type, &data);
        if (rc != ERROR_SUCCESS) return Fail("cannot read " + ShownName(valueName), rc);
        values.push_back({ShownName(valueName), qvreg::TypeName(type), qvreg::DescribeData(type, data)});
    }
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        const LONG rc = RegEnumKeyExW(key.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) return Fail("cannot list " + Narrow(keyArg.FullName()), rc);
        subKeys.push_back(Narrow(std::u16string(name.data(), length)));
    }

    std::size_t nameWidth = 0, typeWidth = 0;
    for (const auto& line : values) {
        nameWidth = std::max(nameWidth, line.name.size());
        typeWidth = std::max(typeWidth, line.type.size());
    }
    std::printf("%s\n", Narrow(keyArg.FullName()).c_str());
    for (const auto& line : values)
        std::printf("  %-*s  %-*s  %s\n", static_cast<int>(nameWidth), line.name.c_str(),
                    static_cast<int>(typeWidth), line.type.c_str(), line.data.c_str());
    // The trailing backslash tells a subkey from a value in the listing.
    for (const auto& subKey : subKeys) std::printf("  %s\\\n", subKey.c_str());
    return 0;
}

// Prints the bare data without name or type, in the form that set accepts.
int Get(const qvreg::KeyArgument& keyArg, const std::u16string& valueName) {
    OpenKey key;
    if (LONG rc = RegOpenKeyExW(keyArg.hive, keyArg.path.c_str(), 0, KEY_QUERY_VALUE, key.out());
        rc != ERROR_SUCCESS)
        return Fail("cannot open " + Narrow(keyArg.FullName()), rc);
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (LONG rc = ReadValue(key.get(), valueName, &type, &data); rc != ERROR_SUCCESS)
        return Fail("cannot read " + ShownName(valueName) + " of " + Narrow(keyArg.FullName()), rc);
    std::printf("%s\n", qvreg::PlainData(type, data).c_str());
    return 0;
}

// Type and data are parsed before the registry is touched, because RegCreateKeyExW creates a
// missing key. A bad argument thus ends with the usage status and leaves no new empty key behind.
int Set(const qvreg::KeyArgument& keyArg, const std::u16string& valueName, const std::string& typeWord,
        const std::vector<std::string>& dataArgs) {
    DWORD type = REG_NONE;
    if (!qvreg::ParseTypeName(typeWord, &type)) return Usage("unknown type \"" + typeWord + "\"");
    std::vector<BYTE> data;
    std::string problem;
    if (!qvreg::ParseData(type, dataArgs, &data, &problem)) return Usage(problem);

    OpenKey key;
    if (LONG rc = RegCreateKeyExW(keyArg.hive, keyArg.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE, nullptr, key.out(), nullptr);
        rc != ERROR_SUCCESS)
        return Fail("cannot create " + Narrow(keyArg.FullName()), rc);
    if (LONG rc = RegSetValueExW(key.get(), valueName.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
        rc != ERROR_SUCCESS)
        return Fail("cannot set " + ShownName(valueName) + " of " + Narrow(keyArg.FullName()), rc);
    return 0;
}

// Opens the key without creating it, so a missing key is reported as an error, as is a missing
// value.
int DeleteValue(const qvreg::KeyArgument& keyArg, const std::u16string& valueName) {
    OpenKey key;
    if (LONG rc = RegOpenKeyExW(keyArg.hive, keyArg.path.c_str(), 0, KEY_SET_VALUE, key.out()); rc != ERROR_SUCCESS)
        return Fail("cannot open " + Narrow(keyArg.FullName()), rc);
    if (LONG rc = RegDeleteValueW(key.get(), valueName.c_str()); rc != ERROR_SUCCESS)
        return Fail("cannot delete " + ShownName(valueName) + " of " + Narrow(keyArg.FullName()), rc);
    return 0;
}

int DeleteKey(const qvreg::KeyArgument& keyArg) {
    std::u16string path = keyArg.path;
    while (!path.empty() && path.back() == u'\\') path.pop_back();
    // Reached for a bare hive and also for a path made up only of backslashes.
    if (path.empty()) return Usage("a hive cannot be deleted");
    const std::size_t split = path.rfind(u'\\');
    // A path of one component has the hive itself as its parent, which the empty path opens.
    const std::u16string parentPath = split == std::u16string::npos ? std::u16string() : path.substr(0, split);
    const std::u16string leaf = split == std::u16string::npos ? path : path.substr(split + 1);
    OpenKey parent;
    if (LONG rc = RegOpenKeyExW(keyArg.hive, parentPath.c_str(), 0, KEY_ALL_ACCESS, parent.out());
        rc != ERROR_SUCCESS)
        return Fail("cannot delete " + Narrow(keyArg.FullName()), rc);
    if (LONG rc = RegDeleteTreeW(parent.get(), leaf.c_str()); rc != ERROR_SUCCESS)
        return Fail("cannot delete " + Narrow(keyArg.FullName()), rc);
    return 0;
}

// Checks the command word first, then the key, then the argument count of the command, so the
// message names the first thing that is wrong. Returns the exit status of the process.
int Run(const std::vector<std::string>& args) {
    if (args.empty()) return Usage("no command");
    const std::string& command = args[0];
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const bool known = command == "list" || command == "get" || command == "set" || command == "delete";
    if (!known) return Usage("unknown command \"" + command + "\"");
    if (args.size() < 2) return Usage(command + " needs a key");
    qvreg::KeyArgument key;
    if (!qvreg::ParseKeyArgument(qv::ToUtf16(args[1]), &key))
        return Usage("\"" + args[1] + "\" does not start with HKLM, HKCU, HKCR or HKU");
    // Empty both when the argument is absent and when it is "", which names the default value.
    // Code that must tell the two apart has to look at args.size().
    const std::u16string valueName = args.size() > 2 ? qv::ToUtf16(args[2]) : std::u16string();

    if (command == "list") {
        if (args.size() != 2) return Usage("list takes only a key");
        return List(key);
    }
    if (command == "get") {
        if (args.size() != 3) return Usage("get takes a key and a value name");
        return Get(key, valueName);
    }
    if (command == "set") {
        // The data may be missing here: ParseData decides how many arguments a type takes, and
        // multi_sz accepts none. The check also guarantees that args.begin() + 4 is within range.
        if (args.size() < 4) return Usage("set takes a key, a value name, a type and the data");
        return Set(key, valueName, args[3], std::vector<std::string>(args.begin() + 4, args.end()));
    }
    if (args.size() > 3) return Usage("delete takes a key and at most one value name");
    // Decided by the argument count and not by an empty name: delete with "" removes the default
    // value, while delete without a name removes the whole key.
    return args.size() == 3 ? DeleteValue(key, valueName) : DeleteKey(key);
}

}  // namespace

int main(int argc, char** argv) {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}
