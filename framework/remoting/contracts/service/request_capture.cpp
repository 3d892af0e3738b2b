/*
 * Keeps the last message sent through it, with a reference of its own, until Take hands that
 * reference over or the destructor releases it.
 */
#include "remoting/contracts/service/request_capture.h"

#include "remoting/interop/iqv_interop.h"

namespace qv::contracts {

CQVRequestCapture::~CQVRequestCapture() {
    if (m_message != nullptr) m_message->Release();
}

IQVInteropMessage* CQVRequestCapture::Take() {
    IQVInteropMessage* message = m_message;
    m_message = nullptr;
    return message;
}

HRESULT CQVRequestCapture::SendRequest(IQVInteropMessage* message) {
    const HRESULT hr = SendRequestEx(message, 0);
    // Cleared after the call because SendRequestEx sets it.
    m_sentEx = false;
    return hr;
}

HRESULT CQVRequestCapture::SendRequestEx(IQVInteropMessage* message, DWORD extra) {
    if (message == nullptr) return E_POINTER;
    // Referenced before the old message is released, so sending the same message twice cannot free
    // it in between.
    message->AddRef();
    if (m_message != nullptr) m_message->Release();
    m_message = message;
    m_extra = extra;
    m_sentEx = true;
    return S_OK;
}

HRESULT CQVRequestCapture::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IQVInterop || riid == IID_IUnknown) {
        *object = static_cast<IQVInterop*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

}  // namespace qv::contracts
