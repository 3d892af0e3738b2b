// Shapes shared by the test objects that stand in for a COM server: an object
// with one event point and its own reference count, and a class factory that
// keeps the last object it made so a test can reach the served instance.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "win/com.h"
#include "win/connection_point.h"

namespace qv::test {

// `Primary` is the interface the object serves (an IUnknown-derived class);
// `primaryIids` are the identifiers answered with it besides IID_IUnknown.
template <class Primary>
class EventSourceObject : public Primary, public IConnectionPointContainer {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || Answers(riid)) {
            *object = static_cast<Primary*>(this);
        } else if (riid == IID_IConnectionPointContainer) {
            *object = static_cast<IConnectionPointContainer*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
        if (riid != m_events) {
            *point = nullptr;
            return CONNECT_E_NOCONNECTION;
        }
        m_point.AddRef();
        *point = &m_point;
        return S_OK;
    }
    qv::com::ConnectionPoint& Point() { return m_point; }

protected:
    EventSourceObject(const IID& events, std::initializer_list<IID> primaryIids)
        : m_events(events), m_primaryIids(primaryIids), m_point(this, events) {}
    virtual ~EventSourceObject() = default;

private:
    bool Answers(REFIID riid) const {
        for (const IID& iid : m_primaryIids) {
            if (riid == iid) return true;
        }
        return false;
    }

    std::atomic<ULONG> m_references{1};
    const IID m_events;
    const std::vector<IID> m_primaryIids;
    qv::com::ConnectionPoint m_point;
};

// A static factory (not reference-counted) of `Object`s made by `make`; keeps
// the creation reference of the last one. `refuse` makes creation fail with
// E_OUTOFMEMORY; `created` counts the objects made.
template <class Object>
class KeepLastFactory : public IClassFactory {
public:
    explicit KeepLastFactory(std::function<Object*()> make) : m_make(std::move(make)) {}
    ~KeepLastFactory() { ForgetLast(); }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        if (refuse) return E_OUTOFMEMORY;
        Object* made = m_make();
        const HRESULT hr = made->QueryInterface(riid, object);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_last != nullptr) m_last->Release();
        m_last = made;
        ++created;
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

    // The last object made (with a reference for the caller), or null.
    Object* Last() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_last != nullptr) m_last->AddRef();
        return m_last;
    }
    void ForgetLast() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_last != nullptr) m_last->Release();
        m_last = nullptr;
    }

    std::atomic<bool> refuse{false};
    std::atomic<int> created{0};

private:
    std::function<Object*()> m_make;
    std::mutex m_mutex;
    Object* m_last = nullptr;
};

}  // namespace qv::test
