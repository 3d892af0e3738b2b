// QVSvcAssist: one job per start, chosen by its command line ("help",
// "/update", "/full", "/quick", "/custom") or by a browser as its parent.
#include "service_assist.h"
#include "win/process.h"

int main() { return qv::svcassist::RunServiceAssist(GetCommandLineW()); }
