// qvconsumerctl: sends one command to the running simulated service and
// prints its answer.   qvconsumerctl fault refuse-send
#include <cstdio>
#include <string>

#include "consumer_service.h"
#include "control_server.h"

// Exits with 2 when no command is given, 1 when the service gives no answer or answers with an
// error, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: qvconsumerctl COMMAND [ARGUMENTS]\n"
                     "  ping | stop | calls | clear-calls | fault NAME [TIMES] | install-state N\n"
                     "  uninstall-sequence N... | url ID TEXT | save-value JSON | scenario FILE\n"
                     "  install-state JSON | install-progress JSON | plugins JSON | service-state N|JSON\n"
                     "  delete-value JSON | delete-values JSON-PATH\n");
        return 2;
    }
    std::string line = argv[1];
    // Arguments are joined by single spaces, so shell quoting is lost: `url 7 "a b"` is sent as
    // `url 7 a b`.
    for (int i = 2; i < argc; ++i) line += std::string(" ") + argv[i];
    std::string answer;
    if (!qv::consumer::SendControlCommand(qv::consumer::ControlSocketPath(), line, answer)) {
        std::fprintf(stderr, "qvconsumerctl: the service does not answer\n");
        return 1;
    }
    std::printf("%s\n", answer.c_str());
    // Searching from position 0 tests the start alone: "error x" gives 1, "no error" gives 0.
    return answer.rfind("error", 0) == 0 ? 1 : 0;
}
