/*
 * Sends each debug string to every registered Capture and then, if the environment variable named
 * by kFileVariable is non-empty, appends it as UTF-8 to that file. Both OutputDebugString forms
 * turn their text into UTF-16 and meet in Deliver. Deliver holds the registry lock while it takes
 * each capture's own lock, so code that holds a capture's lock must not ask for the registry's.
 * The debugger check reads /proc and shares no state with this.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "win/debugapi.h"
#include "win/stringconv.h"
#include "win/utf.h"

namespace qv::debugout {
namespace {

struct Registry {
    std::mutex lock;
    std::vector<Capture*> captures;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // outlives static captures and exit-time output
    return *registry;
}

// One write per text with O_APPEND, so texts of several processes never mix.
void AppendToFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

Capture::Capture() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.captures.push_back(this);
}

// Waits for a Deliver that is walking the list, so no pointer to this capture is in use once the
// destructor returns.
Capture::~Capture() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.captures.erase(std::remove(r.captures.begin(), r.captures.end(), this), r.captures.end());
}

std::vector<std::u16string> Capture::Lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
}

void Capture::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.clear();
}

void Capture::Add(const std::u16string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(text);
}

void Deliver(const std::u16string& text) {
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> guard(r.lock);
        for (Capture* capture : r.captures) capture->Add(text);
    }
    // Read after the registry lock is released, so a slow disk does not hold up captures being
    // created or destroyed.
    const char* file = std::getenv(kFileVariable);
    if (file && *file) AppendToFile(file, qv::ToUtf8(text));
}

}  // namespace qv::debugout

void OutputDebugStringW(LPCWSTR text) {
    if (!text) return;
    qv::debugout::Deliver(std::u16string(qv::WideView(text)));
}

void OutputDebugStringA(LPCSTR text) {
    if (!text) return;
    qv::debugout::Deliver(qv::FromAnsi(text));
}

BOOL IsDebuggerPresent() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Offset 10 is the length of "TracerPid:"; atoi skips the tab after it. A pid of 0 means
        // that nothing traces this process.
        if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0 ? TRUE : FALSE;
    }
    return FALSE;
}
