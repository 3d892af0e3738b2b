// QVFrame stand-in: the product's main user interface lies outside this
// project. The tray starts it from its own folder; this stand-in notes each
// start in the machine's run folder ("qvframe-starts.log": its process id and
// command line) and ends, so starts can be counted and nothing lingers.
#include <unistd.h>

#include <fstream>
#include <string>

#include "win/machine.h"

int main(int argc, char** argv) {
    std::ofstream starts(qv::machine::RunFolder() + "/qvframe-starts.log", std::ios::app);
    starts << ::getpid();
    for (int i = 0; i < argc; ++i) starts << ' ' << argv[i];
    starts << '\n';
    return starts ? 0 : 1;
}
