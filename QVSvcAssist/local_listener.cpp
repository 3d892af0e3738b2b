/*
 * Gives the listener a new GUID's text as its identifier and asks the given object for its
 * IQVInterop interface.
 */
#include "local_listener.h"

#include "remoting/interop/iqv_interop.h"
#include "win/guid.h"
#include "win/qv_status.h"

namespace {

constexpr int kIdentifierLength = 49;
// What the interface pointer's status says until QueryInterface answers.
constexpr HRESULT kNotAskedYet = static_cast<HRESULT>(0x87FFE11C);

}  // namespace

CQVLocalListener::CQVLocalListener(IUnknown* object) {
    UUID uuid{};
    UuidCreate(&uuid);
    WCHAR text[kIdentifierLength + 1] = {};
    if (StringFromGUID2(uuid, text, kIdentifierLength + 1) > 0) m_identifier = text;
    HRESULT hr = kNotAskedYet;
    if (object != nullptr) hr = object->QueryInterface(IID_IQVInterop, &m_interface);
    // The starting status is a failure code, so a null object ends here just like a refusal.
    if (FAILED(hr)) m_interface = nullptr;
}
