// Run by the install test from a copy placed in an installation tree: loads
// the product resource library of the group given and prints the log lines
// of the search, then "RESULT <string 227>" or "RESULT none".
//   stand_in_install_probe <group>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "logging/qv_log.h"
#include "utilities/qv_product_resources.h"
#include "win/resource.h"
#include "win/utf.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    if (FAILED(CQVLog::Initialize(QV_LOGDEST_STDOUT, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF, nullptr, FALSE,
                                  nullptr)))
        return 3;
    std::string result = "none";
    {
        const CQVProductResources resources(std::atoi(argv[1]));
        if (const HMODULE module = resources.GetModule()) {
            char16_t text[256] = {};
            const int length = LoadStringW(module, 227, text, 256);
            result = qv::ToUtf8(std::u16string(text, static_cast<std::size_t>(length)));
        }
    }
    CQVLog::Shutdown();
    std::printf("RESULT %s\n", result.c_str());
    return 0;
}
