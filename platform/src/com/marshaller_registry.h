// The interface marshallers registered in this process.
#pragma once

#include "win/com_remote.h"

namespace qv::com::detail {

// False when no marshaller is registered for `iid`.
bool FindInterfaceMarshaller(REFIID iid, InterfaceMarshaller& marshaller);

}  // namespace qv::com::detail
