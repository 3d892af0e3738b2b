// The element types the layer keeps by value, and their sizes: shared by
// arrays, variant copies and the wire form of a variant.
#pragma once

#include "win/oleauto.h"

namespace qv::com::detail {

// Size in bytes of a fixed-size scalar type; 0 for any other type.
inline UINT ScalarSize(VARTYPE type) {
    switch (type) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
        case VT_R4:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_DATE:
            return 8;
        default:
            return 0;
    }
}

}  // namespace qv::com::detail
