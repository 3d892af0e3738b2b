// OLE Automation types: BSTR, VARIANT, SAFEARRAY and IDispatch, as far as
// the system passes them to and from the service (a byte array in a VARIANT)
// and as events reach a dispatch sink.
//
// Every function here is thread-safe; a given BSTR, VARIANT or SAFEARRAY is
// owned by one thread at a time, as on Windows.
#pragma once

#include "win/guid.h"
#include "win/types.h"
#include "win/unknwn.h"

// --- Status codes ------------------------------------------------------------------

constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000B);
constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000E);

// --- BSTR --------------------------------------------------------------------------
//
// A BSTR points at UTF-16 text preceded by its length in bytes (32 bits) and
// followed by a zero unit; it may hold zero units inside. Null is a valid,
// empty BSTR for every function here.

using BSTR = OLECHAR*;

// Null for a null text or when memory runs out.
BSTR SysAllocString(const OLECHAR* text);
// `length` units copied from `text`, or left zero when `text` is null.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// `bytes` bytes copied from `data` (zero when null); an odd count is kept.
BSTR SysAllocStringByteLen(LPCSTR data, UINT bytes);
void SysFreeString(BSTR text);
// Length in units (bytes / 2), and in bytes; 0 for null.
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

// --- SAFEARRAY ---------------------------------------------------------------------

using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;
using SCODE = LONG;
using DATE = double;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct SAFEARRAYBOUND {
    ULONG cElements = 0;
    LONG lLbound = 0;
};
using LPSAFEARRAYBOUND = SAFEARRAYBOUND*;

// Bounds are stored last dimension first, as on Windows.
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    PVOID pvData;
    SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY*;

constexpr USHORT FADF_HAVEVARTYPE = 0x0080;

// Element types the layer keeps in arrays: the fixed-size scalars
// (VT_I1, VT_UI1, VT_I2, VT_UI2, VT_BOOL, VT_I4, VT_UI4, VT_INT, VT_UINT,
// VT_ERROR, VT_R4, VT_I8, VT_UI8, VT_R8, VT_DATE). Any other type gives null.
// FIXME: arrays of BSTR, VARIANT and interfaces wait until the system passes one.
SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dims, SAFEARRAYBOUND* bounds);
// One dimension of `count` zeroed elements starting at index `lowerBound`.
SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG count);
// DISP_E_ARRAYISLOCKED while locked (the array stays).
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayLock(SAFEARRAY* array);
// E_UNEXPECTED when not locked.
HRESULT SafeArrayUnlock(SAFEARRAY* array);
// Locks the array and hands out its data.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
// `dimension` counts from 1; DISP_E_BADINDEX outside 1..cDims.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* lowerBound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* upperBound);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type);
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy);
// One-dimensional arrays: one element by index; DISP_E_BADINDEX outside the bounds.
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value);
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value);

// --- VARIANT -------------------------------------------------------------------------

class IDispatch;

struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    WORD wReserved1 = 0;
    WORD wReserved2 = 0;
    WORD wReserved3 = 0;
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        BYTE bVal;
        CHAR cVal;
        SHORT iVal;
        USHORT uiVal;
        float fltVal;
        double dblVal;
        DATE date;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        VARIANT* pvarVal;
        PVOID byref;
        // Keeps the Windows size (24 bytes on 64-bit).
        BYTE reserved_[16] = {};
    };
};
static_assert(sizeof(VARIANT) == 24, "VARIANT keeps the Windows size");
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

inline VARTYPE& V_VT(VARIANT* v) { return v->vt; }
inline SAFEARRAY*& V_ARRAY(VARIANT* v) { return v->parray; }
inline BSTR& V_BSTR(VARIANT* v) { return v->bstrVal; }
inline LONG& V_I4(VARIANT* v) { return v->lVal; }

// Empty VARIANT; the previous content is not freed.
void VariantInit(VARIANTARG* variant);
// Frees the content (BSTR, array, interface reference) and leaves VT_EMPTY.
// DISP_E_BADVARTYPE for a type the layer does not know (nothing is freed).
HRESULT VariantClear(VARIANTARG* variant);
// Clears `destination`, then copies `source` deeply (BSTR and array copied,
// interface AddRef'd). By-reference variants are copied as references.
HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source);

// --- IDispatch -------------------------------------------------------------------------

using DISPID = LONG;
using MEMBERID = DISPID;
using LCID = DWORD;

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;

// Arguments in reverse order: rgvarg[cArgs - 1] is the first one.
struct DISPPARAMS {
    VARIANTARG* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    UINT cArgs = 0;
    UINT cNamedArgs = 0;
};

struct EXCEPINFO {
    WORD wCode = 0;
    WORD wReserved = 0;
    BSTR bstrSource = nullptr;
    BSTR bstrDescription = nullptr;
    BSTR bstrHelpFile = nullptr;
    DWORD dwHelpContext = 0;
    PVOID pvReserved = nullptr;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*) = nullptr;
    SCODE scode = 0;
};

// Type information is never handed out by the layer's objects.
class ITypeInfo;

// {00020400-0000-0000-C000-000000000046}
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IDispatch : public IUnknown {
public:
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argumentError) = 0;

protected:
    ~IDispatch() = default;
};
