// The IUnknown half of an object the layer hands out itself: a count that
// any thread may take and drop, the object freed with its last reference.
#pragma once

#include <atomic>

#include "win/unknwn.h"

namespace qv::com::detail {

template <typename Interface>
class UnknownObject : public Interface {
public:
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

protected:
    UnknownObject() = default;
    virtual ~UnknownObject() = default;

    // The answer of a QueryInterface that hands out `Interface` for the
    // identifiers the object offers.
    HRESULT Offer(bool offered, void** object) {
        if (object == nullptr) return E_POINTER;
        if (!offered) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }

private:
    std::atomic<ULONG> m_references{1};
};

}  // namespace qv::com::detail
