/*
 * Holds the process-wide list of interface marshallers, looked up by interface identifier, and
 * builds the socket path for a class. Registration and lookup share one mutex.
 */
#include <mutex>
#include <vector>

#include "com/marshaller_registry.h"
#include "win/guid.h"
#include "win/machine.h"
#include "win/utf.h"

namespace qv::com {

namespace {

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<InterfaceMarshaller>& Registered() {
    static std::vector<InterfaceMarshaller> marshallers;
    return marshallers;
}

}  // namespace

// Registering an identifier again replaces its entry, so the list holds one marshaller per
// interface and the latest wins.
void RegisterInterfaceMarshaller(const InterfaceMarshaller& marshaller) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (InterfaceMarshaller& known : Registered()) {
        if (known.iid == marshaller.iid) {
            known = marshaller;
            return;
        }
    }
    Registered().push_back(marshaller);
}

// Gives the run folder followed by "/com/", the class identifier as text and ".sock".
std::string ClassSocketPath(REFCLSID clsid) {
    OLECHAR text[40] = {};
    StringFromGUID2(clsid, text, 40);
    return qv::machine::RunFolder() + "/com/" + qv::ToUtf8(text) + ".sock";
}

namespace detail {

bool FindInterfaceMarshaller(REFIID iid, InterfaceMarshaller& marshaller) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (const InterfaceMarshaller& known : Registered()) {
        if (known.iid == iid) {
            // Copied out under the lock, because a later registration may move or overwrite the
            // list's entries.
            marshaller = known;
            return true;
        }
    }
    return false;
}

}  // namespace detail
}  // namespace qv::com
