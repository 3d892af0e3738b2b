/*
 * Implements SAFEARRAY for fixed-size scalar elements. Both create calls and SafeArrayCopy go
 * through Allocate, which makes the descriptor and the data block that SafeArrayDestroy later
 * frees. Bounds are stored in reverse order of dimension, and BoundOf undoes this for callers that
 * count dimensions from 1. The lock count ties the calls together: access raises it, unaccess
 * lowers it, and an array with locks left cannot be destroyed.
 */
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "com/scalar_types.h"
#include "win/oleauto.h"

// A descriptor block holds the element type in front of the SAFEARRAY and
// room for every dimension's bounds behind it; the data is a block of its own.
namespace {

// The alignment also rounds the struct's size up, so the SAFEARRAY placed right behind it is
// aligned as well as the block itself.
struct TypedHeader {
    alignas(std::max_align_t) VARTYPE type;
};

constexpr std::size_t kTypeRoom = sizeof(TypedHeader);
// Arrays larger than this are refused rather than risk overflowing sizes.
constexpr ULONGLONG kLargestData = 0x7FFFFFFFull;

// Works only for arrays made by Allocate, since it reads memory in front of the descriptor.
VARTYPE& TypeOf(SAFEARRAY* array) {
    return reinterpret_cast<TypedHeader*>(reinterpret_cast<BYTE*>(array) - kTypeRoom)->type;
}

ULONGLONG ElementCount(const SAFEARRAY* array) {
    ULONGLONG count = 1;
    for (USHORT i = 0; i < array->cDims; ++i) count *= array->rgsabound[i].cElements;
    return count;
}

SAFEARRAY* Allocate(VARTYPE type, UINT dims, const SAFEARRAYBOUND* boundsFirstToLast) {
    const UINT size = qv::com::detail::ScalarSize(type);
    if (size == 0 || dims == 0 || dims > 0xFFFF || boundsFirstToLast == nullptr) return nullptr;
    ULONGLONG count = 1;
    for (UINT i = 0; i < dims; ++i) {
        count *= boundsFirstToLast[i].cElements;
        // Checked after every factor, so the product cannot wrap: count is at most 0x7FFFFFFF
        // before a multiplication by a 32-bit bound, which fits 64 bits even with the element
        // size. For 2 by 3 VT_I4 elements, count ends at 6 and the data takes 24 bytes.
        if (count * size > kLargestData) return nullptr;
    }
    const std::size_t descriptor = offsetof(SAFEARRAY, rgsabound) + dims * sizeof(SAFEARRAYBOUND);
    auto* block = static_cast<BYTE*>(std::calloc(1, kTypeRoom + descriptor));
    if (block == nullptr) return nullptr;
    auto* array = reinterpret_cast<SAFEARRAY*>(block + kTypeRoom);
    // Zero elements still get a block, so AccessData always hands out memory.
    array->pvData = std::calloc(count == 0 ? 1 : static_cast<std::size_t>(count), size);
    if (array->pvData == nullptr) {
        std::free(block);
        return nullptr;
    }
    TypeOf(array) = type;
    array->cDims = static_cast<USHORT>(dims);
    array->fFeatures = FADF_HAVEVARTYPE;
    array->cbElements = size;
    // The first dimension goes last: for bounds of 2 and 3 elements, rgsabound[0] has 3 and
    // rgsabound[1] has 2.
    for (UINT i = 0; i < dims; ++i) array->rgsabound[dims - 1 - i] = boundsFirstToLast[i];
    return array;
}

// Dimension 1 of a two-dimensional array is rgsabound[1], and dimension 2 is rgsabound[0].
// Dimensions outside 1 to cDims give null.
const SAFEARRAYBOUND* BoundOf(SAFEARRAY* array, UINT dimension) {
    if (dimension < 1 || dimension > array->cDims) return nullptr;
    return &array->rgsabound[array->cDims - dimension];
}

// Offset in bytes of a one-dimensional element, or false outside the bounds.
bool ElementOffset(SAFEARRAY* array, const LONG* indices, std::size_t& offset) {
    if (array->cDims != 1 || indices == nullptr) return false;
    // Widened to 64 bits so that a negative lower bound cannot overflow the subtraction. With
    // lower bound 5, 3 elements and 4-byte elements, index 6 gives offset 4 and index 8 is
    // refused.
    const LONGLONG index = static_cast<LONGLONG>(indices[0]) - array->rgsabound[0].lLbound;
    if (index < 0 || index >= static_cast<LONGLONG>(array->rgsabound[0].cElements)) return false;
    offset = static_cast<std::size_t>(index) * array->cbElements;
    return true;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dims, SAFEARRAYBOUND* bounds) { return Allocate(type, dims, bounds); }

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG count) {
    const SAFEARRAYBOUND bound{count, lowerBound};
    return Allocate(type, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (array == nullptr) return S_OK;
    // Someone may still hold the data pointer from SafeArrayAccessData, so nothing is freed while
    // a lock is left.
    if (array->cLocks != 0) return DISP_E_ARRAYISLOCKED;
    // Freed before the descriptor, which holds the pointer to it. Elements are plain scalars, so
    // none needs a release of its own.
    std::free(array->pvData);
    std::free(reinterpret_cast<BYTE*>(array) - kTypeRoom);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
    if (array == nullptr) return E_INVALIDARG;
    ++array->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
    if (array == nullptr) return E_INVALIDARG;
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (array == nullptr || data == nullptr) return E_INVALIDARG;
    // The lock keeps the data pointer valid until the matching SafeArrayUnaccessData.
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

UINT SafeArrayGetDim(SAFEARRAY* array) { return array == nullptr ? 0 : array->cDims; }

UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array == nullptr ? 0 : array->cbElements; }

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* lowerBound) {
    if (array == nullptr || lowerBound == nullptr) return E_INVALIDARG;
    const SAFEARRAYBOUND* bound = BoundOf(array, dimension);
    if (bound == nullptr) return DISP_E_BADINDEX;
    *lowerBound = bound->lLbound;
    return S_OK;
}

// The bound is inclusive: lower bound 1 with 3 elements gives 3. An empty dimension gives one less
// than its lower bound, so 0 with no elements gives -1.
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* upperBound) {
    if (array == nullptr || upperBound == nullptr) return E_INVALIDARG;
    const SAFEARRAYBOUND* bound = BoundOf(array, dimension);
    if (bound == nullptr) return DISP_E_BADINDEX;
    *upperBound = static_cast<LONG>(static_cast<LONGLONG>(bound->lLbound) + bound->cElements - 1);
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type) {
    if (array == nullptr || type == nullptr) return E_INVALIDARG;
    *type = TypeOf(array);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy) {
    if (copy == nullptr) return E_INVALIDARG;
    *copy = nullptr;
    if (source == nullptr) return S_OK;
    std::vector<SAFEARRAYBOUND> bounds(source->cDims);
    // Turns the stored order back to first-to-last, because Allocate reverses it again; passing
    // rgsabound directly would swap the dimensions.
    for (USHORT i = 0; i < source->cDims; ++i) bounds[i] = source->rgsabound[source->cDims - 1 - i];
    SAFEARRAY* result = Allocate(TypeOf(source), source->cDims, bounds.data());
    if (result == nullptr) return E_OUTOFMEMORY;
    // Only the elements are copied; the new array starts with no locks, whatever the source holds.
    std::memcpy(result->pvData, source->pvData, static_cast<std::size_t>(ElementCount(source)) * source->cbElements);
    *copy = result;
    return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value) {
    if (array == nullptr || value == nullptr) return E_INVALIDARG;
    std::size_t offset = 0;
    if (!ElementOffset(array, indices, offset)) return DISP_E_BADINDEX;
    // Copies cbElements bytes, so value must point to at least one element of the array's type.
    std::memcpy(static_cast<BYTE*>(array->pvData) + offset, value, array->cbElements);
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value) {
    if (array == nullptr || value == nullptr) return E_INVALIDARG;
    std::size_t offset = 0;
    if (!ElementOffset(array, indices, offset)) return DISP_E_BADINDEX;
    std::memcpy(value, static_cast<BYTE*>(array->pvData) + offset, array->cbElements);
    return S_OK;
}
