// The identity of a hosted object: the hub interface it was attached to, the
// name under which it is registered and its location.
#pragma once

#include "remoting/interop/iqv_interop.h"
#include "win/cstring.h"

class CQVIDLObjectProperties {
public:
    // Named by a new GUID in registry form with braces until attached; no
    // location and no interop yet.
    CQVIDLObjectProperties();

    // Counted reference taken at attach time and released at uninitialise; null before.
    IQVInterop* m_interop = nullptr;
    CStringW m_objectName;
    CStringW m_location;
};
