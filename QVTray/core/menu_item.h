// CQVTrayMenuItem: one menu item that the service publishes under "menus",
// hosted as a remote object of its own.
#pragma once

#include "remoting/contracts/server_bases.h"

class CQVTrayMenuItem : public qvidl_TrayIdl::QVTrayMenuItemContractServerBase {};
