/*
 * Hands a ShellExecuteW request to a program named by an environment variable, or writes it down
 * when that variable holds the word "record". The arguments are first converted to UTF-8 and
 * gathered in a Call. Record appends that Call as one JSON line to a file in the run folder, while
 * Start passes it to the opener as command-line arguments. Either way the outcome returns as a
 * number dressed as an HINSTANCE.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "win/machine.h"
#include "win/shell.h"
#include "win/utf.h"

namespace {

constexpr const char* kOpenerVariable = "QV_SHELL_OPENER";
constexpr const char* kRecordOpener = "record";
constexpr const char* kRecordFile = "shell_execute.jsonl";

HINSTANCE Answer(int code) { return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(code)); }
// ShellExecuteW callers test for a value above 32, so 42 reads as success and the SE_ERR_ codes as
// failure.
constexpr int kStarted = 42;

std::string Text(LPCWSTR text) { return text ? qv::ToUtf8(qv::WideView(text)) : std::string(); }

void AppendJsonString(std::string& out, const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the
        // control-character test; unsigned, they are copied unchanged.
        const auto unit = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (unit < 0x20) {
            out += "\\u00";
            out.push_back(kHex[unit >> 4]);
            out.push_back(kHex[unit & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

struct Call {
    std::string verb;
    std::string file;
    std::string parameters;
    std::string directory;
    int show = 0;
};

HINSTANCE Record(const Call& call) {
    std::string line = "{\"verb\":";
    AppendJsonString(line, call.verb);
    line += ",\"file\":";
    AppendJsonString(line, call.file);
    line += ",\"parameters\":";
    AppendJsonString(line, call.parameters);
    line += ",\"directory\":";
    AppendJsonString(line, call.directory);
    line += ",\"show\":" + std::to_string(call.show) + "}\n";
    const std::string path = qv::machine::RunFolder() + "/" + kRecordFile;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return Answer(SE_ERR_FNF);
    // One write with O_APPEND keeps lines of several processes whole.
    const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
    // A short write counts as failure, since the line in the file is then incomplete.
    return Answer(written == static_cast<ssize_t>(line.size()) ? kStarted : SE_ERR_FNF);
}

// Starts the opener in a grandchild so that nobody has to reap it; a pipe
// closed by exec tells whether the program could be run.
HINSTANCE Start(const std::string& opener, const Call& call) {
    const std::string show = std::to_string(call.show);
    // Absent arguments are passed as empty strings, so each keeps its position. The pointers refer
    // to `opener`, `call` and `show`, which outlive the exec.
    std::vector<const char*> argv = {opener.c_str(), call.verb.c_str(), call.file.c_str(),
                                     call.parameters.c_str(), call.directory.c_str(), show.c_str(), nullptr};
    int report[2];
    // Close-on-exec makes a successful exec close the write end in the grandchild, which the
    // parent reads as end of file.
    if (::pipe2(report, O_CLOEXEC) != 0) return Answer(SE_ERR_OOM);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return Answer(SE_ERR_OOM);
    }
    if (child == 0) {
        ::close(report[0]);
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::setsid();
            ::execvp(argv[0], const_cast<char* const*>(argv.data()));
            // Reached only when exec failed; the error number in the pipe tells the parent so.
            const int error = errno;
            [[maybe_unused]] const ssize_t ignored = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    ::close(report[1]);
    int status = 0;
    // The child exits right after its fork, so this wait does not last as long as the opener runs.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    // A nonzero exit means the second fork failed. The pipe is empty then too, so this must be
    // tested before `got`.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Answer(SE_ERR_OOM);
    return Answer(got == 0 ? kStarted : SE_ERR_FNF);
}

}  // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int showCommand) {
    if (!file || !*file) return Answer(SE_ERR_FNF);
    const Call call{Text(verb), Text(file), Text(parameters), Text(directory), showCommand};
    const char* opener = std::getenv(kOpenerVariable);
    if (!opener || !*opener) return Answer(SE_ERR_NOASSOC);
    if (std::string(opener) == kRecordOpener) return Record(call);
    return Start(opener, call);
}
