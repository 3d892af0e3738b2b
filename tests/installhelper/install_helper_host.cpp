// Loads the install progress helper the way an installer does (dlopen,
// dlsym by name) and runs one scenario, printing each result on a line.
//
//   install_helper_host <library> <step>...
//
// Steps: start:<id>:<code page>  progress:<first>:<second>:<hex bytes or "null">
//        finish  uninstall  tray  running:<name>  qa:<text>  qa-null
//        keep-loaded (skip dlclose at the end: the library stops at process exit)
//        on-thread (the steps after it run on a thread that ends before the unload)
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Splits at every colon and keeps empty pieces, so the result has at least one element and f[0] in
// main is always valid. "start:{a}:1252" gives three fields, "running:" gives two with the second
// empty.
std::vector<std::string> Fields(const std::string& step) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t colon; (colon = step.find(':', start)) != std::string::npos; start = colon + 1) {
        fields.push_back(step.substr(start, colon - start));
    }
    fields.push_back(step.substr(start));
    return fields;
}

// Reads two digits per byte, so "436166e9" gives four bytes. A single digit left at the end is
// dropped.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    }
    return bytes;
}

// The cast cannot check the signature, so the type given by the caller must match the export. A
// missing name ends the process with 3 before any step runs.
template <typename Function>
Function Find(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        std::printf("missing %s\n", name);
        std::exit(3);
    }
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    // RTLD_NOW resolves the library's symbols at load, so an unresolved one fails here and not in
    // the middle of a scenario. RTLD_LOCAL keeps its symbols from serving libraries loaded later.
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::printf("dlopen %s\n", dlerror());
        return 3;
    }
    const auto installStart = Find<int (*)(const char*, int)>(library, "InstallStart");
    const auto installProgress = Find<int (*)(int, int, const char*)>(library, "InstallProgress");
    const auto installFinish = Find<int (*)()>(library, "InstallFinish");
    const auto uninstallAll = Find<int (*)()>(library, "UninstallAll");
    const auto isProcessRunning = Find<int (*)(const char*)>(library, "IsProcessRunningA");
    const auto waitForTray = Find<void (*)()>(library, "WaitForTrayVisible");
    const auto logToQa = Find<int (*)(const char*)>(library, "LogToQALog");

    bool unload = true;
    int status = 0;
    // A std::function rather than a plain lambda, because on-thread has to call it again by name
    // for the remaining steps.
    std::function<void(int)> run = [&](int first) {
        for (int i = first; i < argc; ++i) {
            const std::vector<std::string> f = Fields(argv[i]);
            const std::string& verb = f[0];
            int result = 0;
            if (verb == "start" && f.size() == 3) {
                result = installStart(f[1].c_str(), std::atoi(f[2].c_str()));
            } else if (verb == "progress" && f.size() == 4) {
                // Held in a local so that the pointer stays valid during the call. For "null" the
                // decoded bytes are ignored and a null pointer is passed.
                const std::string text = FromHex(f[3]);
                result = installProgress(std::atoi(f[1].c_str()), std::atoi(f[2].c_str()),
                                         f[3] == "null" ? nullptr : text.c_str());
            } else if (verb == "finish") {
                result = installFinish();
            } else if (verb == "uninstall") {
                result = uninstallAll();
            } else if (verb == "tray") {
                // Returns nothing, so the line printed below shows the initial 0.
                waitForTray();
            } else if (verb == "running" && f.size() == 2) {
                result = isProcessRunning(f[1].c_str());
            } else if (verb == "running-null") {
                result = isProcessRunning(nullptr);
            } else if (verb == "qa" && f.size() >= 2) {
                // Takes the text from the raw argument after the three characters "qa:", not from
                // the fields, so colons in the message survive.
                result = logToQa(std::string(argv[i]).substr(3).c_str());
            } else if (verb == "qa-null") {
                result = logToQa(nullptr);
            } else if (verb == "keep-loaded") {
                unload = false;
            } else if (verb == "on-thread") {
                std::printf("on-thread 0\n");
                // The new thread runs the steps from the next one on, and join ends it before main
                // reaches dlclose. The return then keeps this loop from running the same steps
                // twice, and is why on-thread prints its own line above.
                std::thread caller([&] { run(i + 1); });
                caller.join();
                return;
            } else {
                std::printf("unknown step %s\n", argv[i]);
                status = 2;
                return;
            }
            std::printf("%s %d\n", verb.c_str(), result);
            // Output to a pipe is buffered, so without the flush a crash in a later step would
            // lose the results already printed.
            std::fflush(stdout);
        }
    };
    run(2);
    if (status != 0) return status;
    // With keep-loaded the condition stops at the flag, dlclose is never called, and the library
    // is torn down at process exit.
    if (unload && dlclose(library) != 0) {
        std::printf("dlclose %s\n", dlerror());
        return 4;
    }
    return 0;
}
