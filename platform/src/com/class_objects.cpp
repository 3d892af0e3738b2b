// Class objects registered by code, object creation and ProgIDs.
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "com/apartment.h"
#include "com/local_service.h"
#include "transport/class_server.h"
#include "transport/remote_object.h"
#include "win/com.h"
#include "win/registry.h"

namespace {

// The factory reference gained in CoRegisterClassObject belongs to this entry until
// CoRevokeClassObject drops it. The server is set only when the context has CLSCTX_LOCAL_SERVER,
// so code that walks the entries must test it for null.
struct Registration {
    CLSID clsid;
    IClassFactory* factory;
    DWORD context;
    std::unique_ptr<qv::transport::ClassServer> server;
};

// Guards the map below and g_nextCookie. Both statics are built on first use, so they are ready
// even for a call made during static initialisation.
std::mutex& RegistrationMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<DWORD, std::shared_ptr<Registration>>& Registrations() {
    static std::map<DWORD, std::shared_ptr<Registration>> registrations;
    return registrations;
}

// Starts at 1 because 0 is what CoRegisterClassObject leaves in the cookie when it fails.
DWORD g_nextCookie = 1;

// The in-process factory registered for `clsid` (with a reference), or null.
IClassFactory* FindInProcessFactory(REFCLSID clsid) {
    std::lock_guard<std::mutex> lock(RegistrationMutex());
    for (auto& [cookie, registration] : Registrations()) {
        // The map is ordered by cookie, so of two in-process registrations for one class the lower
        // cookie wins.
        if (registration->clsid == clsid && (registration->context & CLSCTX_INPROC_SERVER)) {
            // Taken under the lock: a revoke needs the same lock to remove the entry before it
            // releases the factory, so the factory is still referenced here.
            registration->factory->AddRef();
            return registration->factory;
        }
    }
    return nullptr;
}

// Tests only that the LocalServer32 key opens; its value is not read. The 40 units hold a braced
// GUID of 38 characters and its terminator.
bool LocalServerRegistered(REFCLSID clsid) {
    OLECHAR text[40] = {};
    StringFromGUID2(clsid, text, 40);
    const std::u16string key = u"CLSID\\" + std::u16string(text) + u"\\LocalServer32";
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

}  // namespace

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD, LPDWORD cookie) {
    if (factory == nullptr || cookie == nullptr) return E_INVALIDARG;
    *cookie = 0;
    IClassFactory* classFactory = nullptr;
    HRESULT hr = factory->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&classFactory));
    if (FAILED(hr)) return hr;
    auto registration = std::make_shared<Registration>(Registration{clsid, classFactory, context, nullptr});
    if (context & CLSCTX_LOCAL_SERVER) {
        // Started without the lock and before the entry is in the map. A failed start gives back
        // the factory reference and leaves nothing registered.
        hr = qv::transport::ClassServer::Start(clsid, classFactory, registration->server);
        if (FAILED(hr)) {
            classFactory->Release();
            return hr;
        }
    }
    std::lock_guard<std::mutex> lock(RegistrationMutex());
    *cookie = g_nextCookie++;
    Registrations()[*cookie] = std::move(registration);
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
    std::shared_ptr<Registration> registration;
    {
        std::lock_guard<std::mutex> lock(RegistrationMutex());
        const auto it = Registrations().find(cookie);
        if (it == Registrations().end()) return CO_E_OBJNOTREG;
        // Of two revokes of one cookie, just one finds the entry; the other gets CO_E_OBJNOTREG.
        registration = std::move(it->second);
        Registrations().erase(it);
    }
    // Outside the lock: the connections' objects may create objects as they go.
    registration->server.reset();
    registration->factory->Release();
    return S_OK;
}

HRESULT CoDisconnectObject(IUnknown* object, DWORD) {
    if (object == nullptr) return E_INVALIDARG;
    IUnknown* identity = nullptr;
    // COM answers IID_IUnknown with the same pointer whichever interface is asked, so the servers
    // are given the object's one identity.
    if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(RegistrationMutex());
    for (auto& [cookie, registration] : Registrations()) {
        if (registration->server) registration->server->Disconnect(identity);
    }
    identity->Release();
    return S_OK;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!qv::com::detail::ThreadHasApartment()) return CO_E_NOTINITIALIZED;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // A factory in this process comes first when both contexts are asked for, and its result is
    // final: a failed CreateInstance does not go on to the local server.
    IClassFactory* factory = (context & CLSCTX_INPROC_SERVER) ? FindInProcessFactory(clsid) : nullptr;
    if (factory != nullptr) {
        const HRESULT hr = factory->CreateInstance(nullptr, riid, object);
        factory->Release();
        return hr;
    }
    if ((context & CLSCTX_LOCAL_SERVER) && LocalServerRegistered(clsid)) {
        const HRESULT hr = qv::transport::CreateRemoteObject(clsid, riid, object);
        // A server that is a stopped service is started and waited for.
        if (hr != CO_E_SERVER_EXEC_FAILURE) return hr;
        return qv::com::detail::CreateThroughService(clsid, riid, object, hr);
    }
    return REGDB_E_CLASSNOTREG;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
    if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
    *clsid = GUID_NULL;
    const std::u16string key = std::u16string(progId) + u"\\CLSID";
    OLECHAR text[64] = {};
    // Offers 126 of the 128 bytes, so the last unit of the zeroed buffer stays a terminator.
    DWORD size = sizeof(text) - sizeof(OLECHAR);
    DWORD type = 0;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, &type, text, &size) != ERROR_SUCCESS) {
        return CO_E_CLASSSTRING;
    }
    return CLSIDFromString(text, clsid);
}

// malloc(0) may return null, which a caller would take for lack of memory.
LPVOID CoTaskMemAlloc(SIZE_T bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void CoTaskMemFree(LPVOID memory) { std::free(memory); }
