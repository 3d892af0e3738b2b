// QVConsumerService: the simulated local consumer service.
//
//   QVConsumerService /regserver      register the class and ProgID in HKCR
//   QVConsumerService /unregserver    remove them
//   QVConsumerService /installservice register the class and the service
//                                     "QVConsumerService" with the service
//                                     manager (this program as its image)
//   QVConsumerService [--scenario FILE]
//                                     serve until "stop" on the control socket,
//                                     SIGTERM or SIGINT; started by the
//                                     service manager it reports running once
//                                     it listens and stops on a stop control
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "consumer_identity.h"
#include "consumer_service.h"
#include "service_registration.h"
#include "win/com.h"
#include "win/utf.h"

namespace {

std::u16string OwnPath() {
    char path[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    return qv::ToUtf16(length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string());
}

}  // namespace

int main(int argc, char** argv) {
    qv::consumer::ServiceOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "/regserver") == 0) {
            return SUCCEEDED(qv::consumer::RegisterServer(OwnPath())) ? 0 : 1;
        }
        if (std::strcmp(argv[i], "/unregserver") == 0) return SUCCEEDED(qv::consumer::UnregisterServer()) ? 0 : 1;
        if (std::strcmp(argv[i], "/installservice") == 0) {
            return SUCCEEDED(qv::consumer::RegisterServer(OwnPath())) &&
                           qv::consumer::InstallService(OwnPath()) == ERROR_SUCCESS
                       ? 0
                       : 1;
        }
        if (std::strcmp(argv[i], "--scenario") == 0 && i + 1 < argc) {
            options.scenarioFile = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: QVConsumerService [/regserver | /unregserver | /installservice | --scenario FILE]\n"
                         "  commands for the running service: qvconsumerctl (see docs/consumer-service.md)\n");
            return 2;
        }
    }

    // Termination signals become a stop request handled on a thread of our own.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int exitCode = 0;
    {
        qv::consumer::ConsumerService service;
        // Started by the service manager: a stop control asks for the stop.
        qv::consumer::ServiceReporter reporter([&service] { service.RequestStop(); });
        const HRESULT hr = service.Start(options);
        if (FAILED(hr)) {
            std::fprintf(stderr, "QVConsumerService: cannot start (0x%08X)\n", static_cast<unsigned>(hr));
            exitCode = 1;
            reporter.ReportStopped(ERROR_SERVICE_SPECIFIC_ERROR);
        } else {
            reporter.ReportRunning();
            std::thread watcher([&] {
                int signal = 0;
                sigwait(&signals, &signal);
                service.RequestStop();
            });
            std::printf("ready\n");
            std::fflush(stdout);
            service.WaitForStopRequest();
            service.Stop();
            // Wake the watcher if the stop came from the control socket.
            pthread_kill(watcher.native_handle(), SIGTERM);
            watcher.join();
            reporter.ReportStopped(NO_ERROR);
        }
    }
    CoUninitialize();
    return exitCode;
}
