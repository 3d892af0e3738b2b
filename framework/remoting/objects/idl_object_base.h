// The one implementation of IQVIDLObject behind every hosted object. The
// generated server base derives from it, naming itself and its class
// identifier; the concrete object derives from the server base and overrides
// the On... hooks and the callbacks it handles.
//
// Requests run on the object's own pool of one worker thread, in the order
// they were queued, from Start to Stop.
#pragma once

#include "remoting/objects/idl_object.h"
#include "remoting/objects/idl_object_properties.h"
#include "remoting/remoting_log.h"
#include "remoting/threads/interop_worker_thread.h"
#include "win/atl_com.h"
#include "win/atl_threadpool.h"
#include "win/types.h"

// A request that PreProcessRequest answers as handled: no stub runs.
inline constexpr HRESULT QV_S_REQUEST_HANDLED = static_cast<HRESULT>(0x00040201);
// How long Stop waits for the object's worker to finish.
inline constexpr DWORD kHostedObjectStopWaitMs = 10000;

template <typename ServerBase, const CLSID& Clsid>
class CQVIDLObjectBase : public CComObjectRootEx<CComMultiThreadModel>,
                         public CComCoClass<ServerBase, Clsid>,
                         public IQVIDLObject,
                         public CQVIDLObjectProperties,
                         public IQVThreadPoolMessageQueueEvents {
public:
    CQVIDLObjectBase() = default;
    virtual ~CQVIDLObjectBase() { ReleaseInterop(); }

    // IQVIDLObject
    HRESULT Preinitialize() override { return OnPreinitialize(); }
    HRESULT Initialize() override { return OnInitialize(); }
    HRESULT Uninitialize() override {
        const HRESULT hr = OnUninitialize();
        ReleaseInterop();
        return hr;
    }
    // The pool starts whatever OnStart answers (nothing in Start reads it);
    // a failing query or pool start is the result.
    HRESULT Start() override {
        OnStart();
        IUnknown* self = nullptr;
        HRESULT hr = static_cast<IQVIDLObject*>(this)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self));
        if (FAILED(hr)) return hr;
        hr = m_workerPool.Initialize(self, 1, 0, nullptr);
        self->Release();
        return hr;
    }
    HRESULT Stop() override {
        m_workerPool.Shutdown(kHostedObjectStopWaitMs);
        return OnStop();
    }
    HRESULT Attach(IUnknown* hub, LPCWSTR location, LPCWSTR objectName) override {
        // A second attach drops the interop reference of the first.
        ReleaseInterop();
        IQVInterop* interop = nullptr;
        const HRESULT hr = hub == nullptr ? E_POINTER
                                          : hub->QueryInterface(IID_IQVInterop, reinterpret_cast<void**>(&interop));
        m_interop = SUCCEEDED(hr) ? interop : nullptr;
        m_location = location != nullptr ? location : u"";
        m_objectName = objectName != nullptr ? objectName : u"";
        if constexpr (requires(ServerBase& base, const CQVIDLObjectProperties& identity) {
                          base.InitClientProxy(identity);
                      }) {
            static_cast<ServerBase*>(this)->InitClientProxy(*this);
        }
        return hr;
    }
    // A post the worker refuses is reported and drops the reference taken here.
    HRESULT ProcessRequest(IQVInteropMessage* message) override {
        if (message == nullptr) return E_POINTER;
        message->AddRef();
        if (!m_workerPool.QueueRequest(message)) {
            message->Release();
            return E_FAIL;
        }
        return S_OK;
    }
    HRESULT QVIDLError(DWORD first, DWORD second) override {
        OnIDLError(first, second);
        return S_OK;
    }

    // IQVThreadPoolMessageQueueEvents
    HRESULT OnProcessThreadPoolMessage(IQVInteropMessage* message) override {
        HRESULT hr = PreProcessRequest(message);
        if (hr != QV_S_REQUEST_HANDLED) hr = static_cast<ServerBase*>(this)->DispatchToStubs(message);
        if (message != nullptr) message->Release();
        return hr;
    }
    HRESULT AllocateWorkerSlot(std::atomic<LONG>** processed, std::atomic<LONG>** pending,
                               std::atomic<DWORD>** threadId) override {
        if (processed != nullptr) *processed = nullptr;
        if (pending != nullptr) *pending = nullptr;
        if (threadId != nullptr) *threadId = nullptr;
        return E_FAIL;
    }

    // Answers IUnknown, IQVIDLObject, the pool events and the callback interfaces.
    HRESULT InternalQueryInterface(REFIID riid, void** object) {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IQVIDLObject) {
            *object = static_cast<IQVIDLObject*>(this);
        } else if (riid == IID_IQVThreadPoolMessageQueueEvents) {
            *object = static_cast<IQVThreadPoolMessageQueueEvents*>(this);
        } else {
            return static_cast<ServerBase*>(this)->QueryCallbackInterface(riid, object);
        }
        static_cast<IUnknown*>(*object)->AddRef();
        return S_OK;
    }

    // The object's one IUnknown (it has several IUnknown bases).
    IUnknown* GetUnknown() { return static_cast<IQVIDLObject*>(this); }

    virtual HRESULT FinalConstruct() { return S_OK; }
    virtual void FinalRelease() {}

protected:
    virtual HRESULT OnPreinitialize() { return S_OK; }
    virtual HRESULT OnInitialize() { return S_OK; }
    virtual HRESULT OnUninitialize() { return S_OK; }
    virtual HRESULT OnStart() { return S_OK; }
    virtual HRESULT OnStop() { return S_OK; }
    virtual HRESULT OnIDLError(DWORD, DWORD) { return S_OK; }
    virtual HRESULT PreProcessRequest(IQVInteropMessage*) { return S_OK; }

private:
    void ReleaseInterop() {
        if (m_interop != nullptr) {
            m_interop->Release();
            m_interop = nullptr;
        }
    }

    CThreadPool<CQVInteropWorkerThread> m_workerPool;
};
