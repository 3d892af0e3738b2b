#include "process_lookup.h"

namespace qv::installhelper {

bool IsProcessRunning(std::u16string_view) {
    // FIXME: walks a process snapshot once the platform's tool-help calls land.
    return false;
}

}  // namespace qv::installhelper
