// CQVIDLObject<T>: the final class of every hosted object and of the hub.
// It answers IUnknown for T, counts references with interlocked operations,
// holds the module lock while it lives and deletes itself at the last Release.
#pragma once

#include <new>

#include "win/atl_com.h"
#include "win/types.h"

template <typename T>
class CQVIDLObject final : public T {
public:
    // The object comes back with no reference: the caller takes the first.
    static HRESULT CreateInstance(CQVIDLObject<T>** out) {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        auto* object = new (std::nothrow) CQVIDLObject<T>();
        if (object == nullptr) return E_OUTOFMEMORY;
        HRESULT hr = object->_AtlInitialConstruct();
        if (SUCCEEDED(hr)) hr = object->FinalConstruct();
        if (FAILED(hr)) {
            delete object;
            return hr;
        }
        *out = object;
        return S_OK;
    }

    CQVIDLObject() { CAtlModuleLock::Lock(); }
    ~CQVIDLObject() override {
        // Far negative, so a stray AddRef/Release during FinalRelease cannot delete twice.
        this->m_dwRef = -(0x7FFFFFFF / 2);
        this->FinalRelease();
        CAtlModuleLock::Unlock();
    }

    HRESULT QueryInterface(REFIID riid, void** object) override { return this->InternalQueryInterface(riid, object); }
    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override {
        const ULONG count = this->InternalRelease();
        if (count == 0) delete this;
        return count;
    }
};
