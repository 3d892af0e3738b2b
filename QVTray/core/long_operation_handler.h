// CQVLongOperationHandler: follows the service's long-running operations,
// registered as "TrayLongOperationHandler_" + session.
#pragma once

#include "remoting/contracts/server_bases.h"

#include <atomic>

#include "remoting/contracts/records.h"

class CQVLongOperationHandler : public qvidl_TrayIdl::QVLongOperationHandlerContractServerBase {
public:
    // FIXME: null until the handler publishes itself when it starts.
    static CQVLongOperationHandler* Instance() { return s_instance.load(); }
    // Sends the response of `operation`, marked timed out or not.
    // FIXME: answers E_NOTIMPL until the long operations are built.
    virtual HRESULT SendLongOperationResponse(const qvidl_framework::QVLongOperation&, bool) { return E_NOTIMPL; }

protected:
    static inline std::atomic<CQVLongOperationHandler*> s_instance{nullptr};
};
