/*
 * Forwards an exit request to the hub and otherwise takes no part in the object's life cycle: the
 * initialize, start, stop and uninitialize hooks just trace their scope and report success.
 */
#include "remoting/threads/standard_controller.h"

#include "remoting/remoting_log.h"

using qv::remoting::detail::TraceScope;

namespace {
constexpr DWORD kControllerCategories = 0x200000;
}

HRESULT CQVStandardController::ExitRequest() {
    // With no hub attached the request does nothing, yet the caller still gets S_OK.
    if (m_interop != nullptr) m_interop->RequestShutdown();
    return S_OK;
}

HRESULT CQVStandardController::OnPreinitialize() {
    TraceScope trace(kControllerCategories, "CQVStandardController::OnPreinitialize");
    return S_OK;
}

HRESULT CQVStandardController::OnInitialize() {
    TraceScope trace(kControllerCategories, "CQVStandardController::OnInitialize");
    return S_OK;
}

HRESULT CQVStandardController::OnUninitialize() {
    TraceScope trace(kControllerCategories, "CQVStandardController::OnUninitialize");
    return S_OK;
}

HRESULT CQVStandardController::OnStart() {
    TraceScope trace(kControllerCategories, "CQVStandardController::OnStart");
    return S_OK;
}

HRESULT CQVStandardController::OnStop() {
    TraceScope trace(kControllerCategories, "CQVStandardController::OnStop");
    return S_OK;
}
