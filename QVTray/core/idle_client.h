// CQVIdleClient: reports the user's idle state to the service, registered as
// "IdleClient_" + session. Its hosted-object part is not its first base.
#pragma once

#include "remoting/contracts/server_bases.h"
#include "thread/qv_thread.h"

class CQVIdleClient : public CQVThread, public qvidl_TrayIdl::QVIdleClientContractServerBase {
public:
    HRESULT OnStandByInitiated() override;
    HRESULT OnStandByResume() override;
};
