// An IQVInterop that keeps the last message sent through it instead of
// delivering it, so that a request can be built by the very code that sends
// one. It is a stack object and not counted.
#pragma once

#include "remoting/interop/send_only_interop.h"
#include "remoting/message/iqv_interop_message.h"
#include "win/types.h"

namespace qv::contracts {

class CQVRequestCapture final : public CQVSendOnlyInterop {
public:
    CQVRequestCapture() = default;
    CQVRequestCapture(const CQVRequestCapture&) = delete;
    CQVRequestCapture& operator=(const CQVRequestCapture&) = delete;
    ~CQVRequestCapture();

    // The last message sent, handed over with its reference (null if none).
    IQVInteropMessage* Take();
    // The extra value of the last send, and whether it went through SendRequestEx.
    DWORD GetExtra() const { return m_extra; }
    bool WasSentEx() const { return m_sentEx; }

    HRESULT SendRequest(IQVInteropMessage* message) override;
    HRESULT SendRequestEx(IQVInteropMessage* message, DWORD extra) override;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

private:
    IQVInteropMessage* m_message = nullptr;
    DWORD m_extra = 0;
    bool m_sentEx = false;
};

}  // namespace qv::contracts
