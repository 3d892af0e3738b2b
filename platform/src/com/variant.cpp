/*
 * Sets up, clears and copies variants, with the vt field deciding who owns the payload. Strings,
 * arrays and interface pointers belong to the variant, while VT_BYREF data is the caller's and is
 * neither freed nor duplicated. VariantCopy clears its destination through VariantClear, so a
 * variant must be initialised before either call.
 */
#include "com/scalar_types.h"
#include "win/oleauto.h"

namespace {

bool IsKnownType(VARTYPE type) {
    if (type & VT_BYREF) return true;
    // Arrays need a scalar element type: VT_ARRAY with VT_I4 is known, VT_ARRAY with VT_BSTR is
    // not.
    if (type & VT_ARRAY) return qv::com::detail::ScalarSize(type & VT_TYPEMASK) != 0;
    switch (type) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_BSTR:
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return true;
        default:
            return qv::com::detail::ScalarSize(type) != 0;
    }
}

}  // namespace

void VariantInit(VARIANTARG* variant) {
    if (variant == nullptr) return;
    variant->vt = VT_EMPTY;
    variant->wReserved1 = variant->wReserved2 = variant->wReserved3 = 0;
    variant->llVal = 0;
}

HRESULT VariantClear(VARIANTARG* variant) {
    if (variant == nullptr) return E_INVALIDARG;
    const VARTYPE type = variant->vt;
    if (!IsKnownType(type)) return DISP_E_BADVARTYPE;
    if (!(type & VT_BYREF)) {
        if (type & VT_ARRAY) {
            const HRESULT hr = SafeArrayDestroy(variant->parray);
            // A locked array stays in the variant, so the clear can be tried again after the
            // unlock.
            if (FAILED(hr)) return hr;
        } else if (type == VT_BSTR) {
            SysFreeString(variant->bstrVal);
        } else if ((type == VT_UNKNOWN || type == VT_DISPATCH) && variant->punkVal != nullptr) {
            variant->punkVal->Release();
        }
    }
    VariantInit(variant);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source) {
    if (destination == nullptr || source == nullptr) return E_INVALIDARG;
    if (destination == source) return S_OK;
    // Checked before the clear, so an unknown source type leaves the destination as it was. A
    // failed copy further down leaves it VT_EMPTY.
    if (!IsKnownType(source->vt)) return DISP_E_BADVARTYPE;
    HRESULT hr = VariantClear(destination);
    if (FAILED(hr)) return hr;
    // The plain copy is enough for scalars and VT_BYREF; the branches below give the other types
    // their own payload or reference.
    VARIANT copy = *source;
    if (!(source->vt & VT_BYREF)) {
        if (source->vt & VT_ARRAY) {
            hr = SafeArrayCopy(source->parray, &copy.parray);
            if (FAILED(hr)) return hr;
        } else if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
            // Copied by byte count, which keeps embedded zeros and an odd last byte.
            copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source->bstrVal),
                                                 SysStringByteLen(source->bstrVal));
            if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
        } else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal != nullptr) {
            source->punkVal->AddRef();
        }
    }
    *destination = copy;
    return S_OK;
}
