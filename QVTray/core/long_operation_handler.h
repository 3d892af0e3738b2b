// CQVLongOperationHandler: follows the service's long-running operations,
// registered as "TrayLongOperationHandler_" + session.
#pragma once

#include "remoting/contracts/server_bases.h"

class CQVLongOperationHandler : public qvidl_TrayIdl::QVLongOperationHandlerContractServerBase {};
