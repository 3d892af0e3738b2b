// Run by the product resources test from a copy placed in an installation
// tree: loads the product resource library of the group given and prints the
// log lines of the search, then "RESULT <text of RCDATA 1>" or "RESULT none".
//   product_resources_probe <group> <current directory>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "logging/qv_log.h"
#include "utilities/qv_product_resources.h"
#include "win/resource.h"

int main(int argc, char** argv) {
    if (argc != 3 || ::chdir(argv[2]) != 0) return 2;
    if (FAILED(CQVLog::Initialize(QV_LOGDEST_STDOUT, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF, nullptr, FALSE,
                                  nullptr)))
        return 3;
    std::string result = "none";
    {
        const CQVProductResources resources(std::atoi(argv[1]));
        if (const HMODULE module = resources.GetModule()) {
            const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_RCDATA);
            result = found ? std::string(static_cast<const char*>(LockResource(LoadResource(module, found))),
                                         SizeofResource(module, found))
                           : "no label";
        }
    }
    CQVLog::Shutdown();
    std::printf("RESULT %s\n", result.c_str());
    return 0;
}
