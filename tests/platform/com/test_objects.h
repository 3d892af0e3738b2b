// Objects for the COM tests: a channel interface with its marshaller, an
// object that serves it with an event point, its factory, and a sink that
// collects the events it receives.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "com_test_doubles.h"
#include "temp_machine_root.h"
#include "win/com.h"
#include "win/com_remote.h"
#include "win/connection_point.h"
#include "win/oleauto.h"

namespace comtest {

// {6A1D2C55-0E43-4B6B-9D1E-0C4C8E2F6A01}
inline constexpr IID IID_ITestChannel = {0x6A1D2C55, 0x0E43, 0x4B6B, {0x9D, 0x1E, 0x0C, 0x4C, 0x8E, 0x2F, 0x6A, 0x01}};
// {6A1D2C55-0E43-4B6B-9D1E-0C4C8E2F6A02}
inline constexpr IID DIID_ITestEvents = {0x6A1D2C55, 0x0E43, 0x4B6B, {0x9D, 0x1E, 0x0C, 0x4C, 0x8E, 0x2F, 0x6A, 0x02}};
// {6A1D2C55-0E43-4B6B-9D1E-0C4C8E2F6A03}
inline constexpr CLSID CLSID_TestChannel = {0x6A1D2C55, 0x0E43, 0x4B6B, {0x9D, 0x1E, 0x0C, 0x4C, 0x8E, 0x2F, 0x6A, 0x03}};
inline constexpr DISPID kEventDispid = 8;
// A Put of this number fails with E_ACCESSDENIED.
inline constexpr LONG kRefusedNumber = 403;
// A Put of this number fires it, then has another thread fire the next number
// while the call is still running.
inline constexpr LONG kRelayedNumber = 707;

// Slots 0 to 2 belong to IUnknown. ChannelProxy and the registered marshaller both use the numbers
// 3 and 4, so they must change together.
class ITestChannel : public IUnknown {
public:
    // Slot 3: keeps a value; also fires it as an event when a sink is advised.
    virtual HRESULT Put(VARIANT value) = 0;
    // Slot 4: the oldest kept value, or 0x8004020C when none is kept.
    virtual HRESULT Take(VARIANT* value) = 0;

protected:
    ~ITestChannel() = default;
};
inline constexpr HRESULT kNothingKept = static_cast<HRESULT>(0x8004020C);

// Stands in for a channel in the client: Put and Take become remote calls, while identity and
// reference counting go to the outer object, so the proxy keeps no count of its own.
class ChannelProxy final : public ITestChannel, public qv::com::InterfaceProxy {
public:
    ChannelProxy(IUnknown* outer, qv::com::IRemoteCall* remote) : m_outer(outer), m_remote(remote) {}
    // The cast picks the ITestChannel base; once the pointer is a void*, no later cast could
    // adjust it.
    void* Interface() override { return static_cast<ITestChannel*>(this); }
    HRESULT QueryInterface(REFIID riid, void** object) override { return m_outer->QueryInterface(riid, object); }
    ULONG AddRef() override { return m_outer->AddRef(); }
    ULONG Release() override { return m_outer->Release(); }
    HRESULT Put(VARIANT value) override { return m_remote->Call(IID_ITestChannel, 3, &value, nullptr); }
    HRESULT Take(VARIANT* value) override { return m_remote->Call(IID_ITestChannel, 4, nullptr, value); }

private:
    // Borrowed pointers: the proxy neither adds nor releases a reference for itself, so both
    // targets must outlive it.
    IUnknown* m_outer;
    qv::com::IRemoteCall* m_remote;
};

inline void RegisterChannelMarshaller() {
    qv::com::RegisterInterfaceMarshaller(qv::com::InterfaceMarshaller{
        IID_ITestChannel,
        [](IUnknown* outer, qv::com::IRemoteCall* remote) -> std::unique_ptr<qv::com::InterfaceProxy> {
            return std::make_unique<ChannelProxy>(outer, remote);
        },
        [](void* object, DWORD slot, const VARIANT* in, VARIANT* out) -> HRESULT {
            auto* channel = static_cast<ITestChannel*>(object);
            if (slot == 3 && in != nullptr) return channel->Put(*in);
            if (slot == 4) return channel->Take(out);
            // Also reached by slot 3 without an argument.
            return DISP_E_MEMBERNOTFOUND;
        }});
}

class ChannelObject final : public qv::test::EventSourceObject<ITestChannel> {
public:
    explicit ChannelObject(std::atomic<int>& live)
        : EventSourceObject(DIID_ITestEvents, {IID_ITestChannel}), m_live(live) {
        ++m_live;
    }

    HRESULT Put(VARIANT value) override {
        if (value.vt == VT_I4 && value.lVal == kRefusedNumber) return E_ACCESSDENIED;
        VARIANT copy;
        VariantInit(&copy);
        VariantCopy(&copy, &value);
        {
            // The lock ends before Fire, so a sink that calls Put or Take from its handler does
            // not block on this mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_kept.push_back(copy);
        }
        const HRESULT fired = Point().Fire(kEventDispid, value);
        if (value.vt == VT_I4 && value.lVal == kRelayedNumber) {
            VARIANT next = value;
            ++next.lVal;
            // 707 is kept and fired above, 708 is only fired, from the thread. Joining keeps next
            // alive for it and holds Put open until that second Fire returns; the result returned
            // is still the first one's.
            std::thread([&] { Point().Fire(kEventDispid, next); }).join();
        }
        return fired;
    }
    HRESULT Take(VARIANT* value) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_kept.empty()) return kNothingKept;
        *value = m_kept.front();
        // Ownership moves to the caller: the slot is dropped without VariantClear, so the caller
        // has to clear the value. What *value held before is overwritten, not freed, so it should
        // come in empty.
        m_kept.pop_front();
        return S_OK;
    }

private:
    ~ChannelObject() override {
        for (VARIANT& value : m_kept) VariantClear(&value);
        --m_live;
    }

    // Refers to a counter owned by the creator, which must outlive the object because the
    // destructor still writes to it.
    std::atomic<int>& m_live;
    std::mutex m_mutex;
    std::deque<VARIANT> m_kept;
};

// Makes ChannelObjects and counts the live ones.
struct ChannelFactory : qv::test::KeepLastFactory<ChannelObject> {
    ChannelFactory() : KeepLastFactory([this] { return new ChannelObject(live); }) {}
    // The last object counts itself down in `live`, so it goes first.
    ~ChannelFactory() { ForgetLast(); }
    std::atomic<int> live{0};
};

// Collects the events it receives (dispid and a copy of the first argument).
class CollectingSink final : public IDispatch {
public:
    struct Received {
        DISPID dispid;
        VARIANT value;
    };
    ~CollectingSink() {
        for (Received& event : m_events) VariantClear(&event.value);
    }
    HRESULT QueryInterface(REFIID riid, void** object) override {
        // Events arrive through Invoke, so a request for the event interface gets the same
        // IDispatch pointer.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID_ITestEvents) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    // Reaching zero deletes nothing: the sink belongs to whoever declared it, and must outlive the
    // last call to it.
    ULONG Release() override { return --references; }
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        // Raised before the wait, so a held delivery already counts as inside.
        ++inside;
        if (holdDeliveries) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return !holdDeliveries.load(); });
        }
        // Runs without m_mutex, so the callback may use Count or NumberAt; the current event is
        // not yet among them.
        if (duringDelivery) duringDelivery();
        Received event{member, {}};
        VariantInit(&event.value);
        // DISPPARAMS stores arguments last to first, so the first of three is rgvarg[2]. With no
        // arguments the event is kept as VT_EMPTY.
        if (params != nullptr && params->cArgs > 0) VariantCopy(&event.value, &params->rgvarg[params->cArgs - 1]);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The vector takes over the copy's contents, so the local event is not cleared.
            m_events.push_back(event);
        }
        --inside;
        return S_OK;
    }

    std::size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events.size();
    }
    // Meaningful for VT_I4 events; an index past the end makes at() throw.
    LONG NumberAt(std::size_t index) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events.at(index).value.lVal;
    }
    void LetDeliveriesGo() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Changed under the mutex so that it cannot fall between a waiter's check and its sleep,
        // where the notification would be lost.
        holdDeliveries = false;
        m_changed.notify_all();
    }

    std::atomic<ULONG> references{0};
    std::atomic<int> inside{0};
    std::atomic<bool> holdDeliveries{false};
    // Run inside each delivery (set before advising).
    std::function<void()> duringDelivery;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Received> m_events;
};

// A VT_I4 owns nothing, so the result needs no VariantClear.
inline VARIANT Number(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

}  // namespace comtest
