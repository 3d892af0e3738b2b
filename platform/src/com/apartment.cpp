// Apartment bookkeeping: which threads may create objects.
#include <atomic>

#include "com/apartment.h"
#include "win/com.h"

namespace {

struct ThreadApartment {
    int count = 0;
    bool multithreaded = false;
};

thread_local ThreadApartment t_apartment;
// Threads holding the multithreaded apartment; while any does, every thread
// of the process may create objects (the implicit multithreaded apartment).
std::atomic<int> g_multithreadedThreads{0};

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
    const bool multithreaded = (coInit & COINIT_APARTMENTTHREADED) == 0;
    if (t_apartment.count > 0) {
        if (t_apartment.multithreaded != multithreaded) return RPC_E_CHANGED_MODE;
        ++t_apartment.count;
        return S_FALSE;
    }
    t_apartment.count = 1;
    t_apartment.multithreaded = multithreaded;
    if (multithreaded) ++g_multithreadedThreads;
    return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    if (t_apartment.count == 0) return;
    if (--t_apartment.count == 0 && t_apartment.multithreaded) --g_multithreadedThreads;
}

namespace qv::com::detail {

bool ThreadHasApartment() { return t_apartment.count > 0 || g_multithreadedThreads.load() > 0; }

}  // namespace qv::com::detail
