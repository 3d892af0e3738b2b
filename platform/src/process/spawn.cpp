/*
 * Turns a Windows-style start request into one posix_spawn call and hands the child back as a
 * process object. Spawn splits the command line, lets ResolveProgram find the file, builds the
 * argument and environment arrays, and prepares file actions and attributes before the call.
 * ResolveProgram tries its candidate paths in order and keeps the most telling error. Failures
 * reach the caller as an empty result with the Windows last error set; those of posix_spawn itself
 * pass through ErrorFromErrno first.
 */
#include "spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "win/casefold.h"
#include "win/process.h"
#include "win/service.h"
#include "win/utf.h"

extern char** environ;

namespace qv::process::detail {

namespace {

DWORD ErrorFromErrno(int error) {
    switch (error) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        default: return ERROR_GEN_FAILURE;
    }
}

std::string ToPosixPath(const std::u16string& path) {
    std::string text = qv::ToUtf8(path);
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

std::string CurrentFolder() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof(buffer)) != nullptr ? std::string(buffer) : std::string(".");
}

// readlink does not terminate the buffer, so the string is built from the returned length. An
// empty result makes ResolveProgram leave this folder out of its search.
std::string ProgramFolder() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The length must exceed 4, so a path that is just ".exe" never loses its whole name.
bool EndsWithExe(const std::string& path) {
    return path.size() > 4 && qv::EqualsNoCase(qv::ToUtf16(path.substr(path.size() - 4)), u".exe");
}

// 0 for a runnable file, else the Windows error.
DWORD CheckFile(const std::string& path) {
    struct stat info {};
    // The distinction matters to TryCandidate, which retries without the suffix only after
    // ERROR_FILE_NOT_FOUND.
    if (::stat(path.c_str(), &info) != 0) return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    if (S_ISDIR(info.st_mode)) return ERROR_ACCESS_DENIED;
    if (::access(path.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// The candidate itself, then without ".exe"; 0 and the path found, or the
// first error.
DWORD TryCandidate(const std::string& candidate, std::string& found) {
    DWORD error = CheckFile(candidate);
    if (error == ERROR_SUCCESS) {
        found = candidate;
        return error;
    }
    // If /opt/tool.exe is missing, /opt/tool is checked, and the result of that second check is
    // the one returned. A tool.exe that exists but is a directory or not executable gets no second
    // try, so its access error stays visible.
    if (error == ERROR_FILE_NOT_FOUND && EndsWithExe(candidate)) {
        const std::string bare = candidate.substr(0, candidate.size() - 4);
        error = CheckFile(bare);
        if (error == ERROR_SUCCESS) found = bare;
    }
    return error;
}

std::string Absolute(const std::string& path) { return path.starts_with('/') ? path : CurrentFolder() + "/" + path; }

// The '=' must follow the name directly, so a variable whose longer name merely starts with one of
// these is kept.
bool IsOurVariable(const std::string& entry) {
    for (const char* name : {kSessionVariable, kCommandLineVariable, qv::service::kServiceNameVariable}) {
        const std::size_t length = std::strlen(name);
        if (entry.size() > length && entry.compare(0, length, name) == 0 && entry[length] == '=') return true;
    }
    return false;
}

}  // namespace

std::string ResolveProgram(const std::u16string& name) {
    const std::string path = ToPosixPath(name);
    if (path.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    std::vector<std::string> candidates;
    if (path.find('/') != std::string::npos) {
        candidates.push_back(Absolute(path));
    } else {
        if (const std::string folder = ProgramFolder(); !folder.empty()) candidates.push_back(folder + "/" + path);
        candidates.push_back(CurrentFolder() + "/" + path);
        if (const char* search = std::getenv("PATH")) {
            std::string list = search;
            std::size_t start = 0;
            // An empty element is skipped and does not stand for the current folder, as it would
            // in a shell: "/bin::/usr/bin" yields /bin and /usr/bin. The <= lets a list that ends
            // in a colon finish with one empty element, where the missing next colon breaks the
            // loop.
            while (start <= list.size()) {
                const std::size_t colon = list.find(':', start);
                const std::string folder = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
                if (!folder.empty()) candidates.push_back(folder + "/" + path);
                if (colon == std::string::npos) break;
                start = colon + 1;
            }
        }
    }
    DWORD firstError = ERROR_SUCCESS;
    for (const std::string& candidate : candidates) {
        std::string found;
        const DWORD error = TryCandidate(candidate, found);
        if (error == ERROR_SUCCESS) return found;
        // A plain "not found" gives way to a later error, while a more specific one stays. Not
        // found, access denied, not found therefore reports access denied, which tells the caller
        // that a matching file exists.
        if (firstError == ERROR_SUCCESS || firstError == ERROR_FILE_NOT_FOUND) firstError = error;
    }
    SetLastError(firstError);
    return {};
}

// The block must end with an empty string, since nothing else stops the walk: A=1, B=2 and an
// empty string give two entries. An empty block gives none.
std::vector<std::string> ReadEnvironmentBlock(const void* block, bool unicode) {
    std::vector<std::string> entries;
    if (unicode) {
        for (auto* at = static_cast<const char16_t*>(block); *at != 0;) {
            const std::u16string entry(at);
            entries.push_back(qv::ToUtf8(entry));
            at += entry.size() + 1;
        }
    } else {
        for (auto* at = static_cast<const char*>(block); *at != 0;) {
            entries.emplace_back(at);
            at += entries.back().size() + 1;
        }
    }
    return entries;
}

std::shared_ptr<ProcessObject> Spawn(const SpawnRequest& request) {
    const std::vector<std::u16string> arguments = SplitCommandLine(request.commandLine);
    const std::u16string& programName = request.applicationName.empty() ? arguments.front() : request.applicationName;
    // Resolved before the child changes folder, so a relative program path refers to the caller's
    // current folder and not to request.currentDirectory.
    const std::string program = ResolveProgram(programName);
    if (program.empty()) return nullptr;

    std::string folder;
    if (!request.currentDirectory.empty()) {
        folder = Absolute(ToPosixPath(request.currentDirectory));
        struct stat info {};
        // Checked here so that a bad folder reports ERROR_DIRECTORY. Left to the child's chdir,
        // the failure would come back as ENOENT and look like a missing program.
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return nullptr;
        }
    }

    std::vector<std::string> environment;
    if (request.environment) {
        environment = *request.environment;
    } else {
        for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    }
    // Old values go first, whether inherited or passed in, so the child sees a single value of
    // each. This also keeps a service's name from reaching the ordinary programs that service
    // starts.
    std::erase_if(environment, IsOurVariable);
    environment.push_back(std::string(kSessionVariable) + "=" + std::to_string(request.session));
    environment.push_back(std::string(kCommandLineVariable) + "=" + qv::ToUtf8(request.commandLine));
    if (!request.serviceName.empty())
        environment.push_back(std::string(qv::service::kServiceNameVariable) + "=" + qv::ToUtf8(request.serviceName));

    std::vector<std::string> argumentTexts;
    for (const std::u16string& argument : arguments) argumentTexts.push_back(qv::ToUtf8(argument));
    // argv and envp only point into argumentTexts and environment. Both vectors must be complete
    // before the first data() call and stay untouched until posix_spawn returns, because growth
    // would move the strings.
    std::vector<char*> argv;
    for (std::string& argument : argumentTexts) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (!request.serviceName.empty()) {
        // A service starts detached, as on Windows: nothing of its starter's
        // (a pipe of `starter | wc -l`, an installer's log) stays open
        // because the service runs on.
        for (int standard = 0; standard <= 2; ++standard) {
            posix_spawn_file_actions_addopen(&actions, standard, "/dev/null", standard == 0 ? O_RDONLY : O_WRONLY, 0);
        }
        // Actions run in the order they were added, so descriptors 0 to 2 are already on /dev/null
        // when everything from 3 up is closed.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with no signal blocked or ignored, whatever this
    // process does with them (a service blocks its termination signals).
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // The mask and the default set above take effect only with these flags.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (!request.serviceName.empty()) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes, flags);

    pid_t pid = 0;
    // The program path is used as given, with no PATH search. The error is the return value and
    // not errno.
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        SetLastError(ErrorFromErrno(error));
        return nullptr;
    }
    // The child is ours and not reaped yet, so its pid cannot have been reused.
    const int pidfd = OpenPidfd(pid);
    if (pidfd < 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return nullptr;
    }
    return AdoptChild(pid, pidfd);
}

}  // namespace qv::process::detail
