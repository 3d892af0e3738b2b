// COM: apartments, class objects, object creation and ProgIDs.
//
// Apartments: the layer has one kind of apartment. A thread that called
// CoInitializeEx (either model) may create objects, and so may every thread
// while some thread of the process holds the multithreaded apartment, as on
// Windows. Calls on an object run on the caller's thread; events of an
// object in another process arrive on a thread of the layer (see ocidl.h).
//
// Classes are found in this order:
//  1. class objects registered in this process with CoRegisterClassObject
//     for CLSCTX_INPROC_SERVER: the object is made by the factory directly;
//  2. a class registered under HKCR\CLSID\{clsid}\LocalServer32: the object
//     lives in the process that registered its class object for
//     CLSCTX_LOCAL_SERVER, reached over a Unix-domain socket in the run
//     folder (one connection per created object, see win/com_remote.h).
//     This holds in the serving process too, where the connection stands
//     for the proxy Windows makes between apartments.
//
// Every function here is thread-safe.
#pragma once

#include "win/guid.h"
#include "win/types.h"
#include "win/unknwn.h"

// --- Status codes --------------------------------------------------------------------

constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
constexpr HRESULT CO_E_OBJNOTREG = static_cast<HRESULT>(0x800401FB);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);
constexpr HRESULT RPC_E_DISCONNECTED = static_cast<HRESULT>(0x80010108);
constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = static_cast<HRESULT>(0x80080005);
// HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE): the connection to the object's process broke.
constexpr HRESULT RPC_E_SERVER_UNAVAILABLE = static_cast<HRESULT>(0x800706BA);
// The object's process took longer than the transport's reply bound (win/com_remote.h).
constexpr HRESULT RPC_E_TIMEOUT = static_cast<HRESULT>(0x8001011F);

// --- Apartments -----------------------------------------------------------------------

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// S_OK for the thread's first call, S_FALSE for each nested one;
// RPC_E_CHANGED_MODE when the thread is already in the other model (that
// call needs no CoUninitialize).
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
// CoInitializeEx(reserved, COINIT_APARTMENTTHREADED).
HRESULT CoInitialize(LPVOID reserved);
// Undoes one successful CoInitializeEx of the calling thread; nothing when none is left.
void CoUninitialize();

// --- Class contexts and registration --------------------------------------------------

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

constexpr DWORD REGCLS_SINGLEUSE = 0;
constexpr DWORD REGCLS_MULTIPLEUSE = 1;
constexpr DWORD REGCLS_MULTI_SEPARATE = 2;

// {00000001-0000-0000-C000-000000000046}
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

// Registers a class object of this process. With CLSCTX_LOCAL_SERVER the
// class is also served to other processes: the layer listens on the class's
// socket in the run folder and creates one object per connection through
// `factory` (CO_E_SERVER_EXEC_FAILURE when the socket cannot be made).
// The registration holds a reference on `factory`.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, LPDWORD cookie);
// Ends a registration: no new object is made and, for a served class, every
// connection made through it is closed (its clients' calls fail from then on).
// CO_E_OBJNOTREG for an unknown cookie.
HRESULT CoRevokeClassObject(DWORD cookie);
// Closes every connection of another process to `object`: their calls fail
// with RPC_E_SERVER_UNAVAILABLE, and the connection's references are released.
HRESULT CoDisconnectObject(IUnknown* object, DWORD reserved);

// --- Creation ---------------------------------------------------------------------------

// CO_E_NOTINITIALIZED without an apartment, CLASS_E_NOAGGREGATION for an
// outer object, REGDB_E_CLASSNOTREG for an unknown class (or one not
// registered for the given context), CO_E_SERVER_EXEC_FAILURE when the
// server's process cannot be reached, E_NOINTERFACE when the object lacks
// `riid`. *object is null on failure. A local server that is a service
// (HKCR\CLSID\{clsid} "AppID" naming HKCR\AppID\{appid} "LocalService") and
// is not running is started through the service manager and waited for, at
// most 30 s.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object);

// Reads HKCR\<progId>\CLSID (default value). CO_E_CLASSSTRING when the
// ProgID is not registered or its value is not a braced CLSID.
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);

// --- Task memory ------------------------------------------------------------------------

LPVOID CoTaskMemAlloc(SIZE_T bytes);
void CoTaskMemFree(LPVOID memory);
