// The hosted object that answers the service's exit request by asking the
// hub to end the process's main loop.
#pragma once

#include "remoting/contracts/server_bases.h"

class CQVStandardController : public qvidl_qcfcpp::ControllerDefaultBase {
public:
    // The name under which the program registers it.
    static constexpr LPCWSTR kObjectName = u"CONTROLLER(C8D1603E-C277-4b65-B428-57FD4C4C79CC)";

    // Answers 0 whatever the hub answers.
    HRESULT ExitRequest() override;

protected:
    HRESULT OnPreinitialize() override;
    HRESULT OnInitialize() override;
    HRESULT OnUninitialize() override;
    HRESULT OnStart() override;
    HRESULT OnStop() override;
};
