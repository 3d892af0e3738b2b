#include "win/machine.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace qv::machine {
namespace {

// mkdir -p; failures surface later at the call that needs the folder. The
// folders are asked for at nearly every platform call, and nearly always
// exist: the whole path is tried first, its parents only when it is missing.
void MakeFolders(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return;
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string prefix = path.substr(0, pos);
            if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return;
        }
    }
}

std::string DefaultRoot() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        return std::string(state) + "/quorvel-machine";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/state/quorvel-machine";
    return "/tmp/quorvel-machine-" + std::to_string(getuid());
}

std::string Sub(const std::string& leaf) {
    std::string path = RootFolder() + "/" + leaf;
    MakeFolders(path);
    return path;
}

}  // namespace

std::string RootFolder() {
    const char* configured = std::getenv(kRootVariable);
    std::string root = configured && *configured ? configured : DefaultRoot();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    MakeFolders(root);
    return root;
}

std::string CurrentUserName() {
    // getpwuid_r: other threads may look users up at the same time.
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return found->pw_name;
    return "user" + std::to_string(::getuid());
}

std::string RegistryDatabasePath() { return RootFolder() + "/registry.sqlite"; }
std::string CommonAppDataFolder() { return Sub("ProgramData"); }
std::string RunFolder() { return Sub("run"); }
std::string UserProfileFolder() { return Sub("Users/" + CurrentUserName()); }

}  // namespace qv::machine
