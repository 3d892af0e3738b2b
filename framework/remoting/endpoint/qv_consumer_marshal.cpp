/*
 * Carries IQVConsumer calls between processes. On the caller's side a proxy turns a slot method
 * into one remote call with the slot number and a single VARIANT, going in for ForwardData and
 * coming out for RetrieveData; on the object's side InvokeStub turns the number back into the
 * method. Registration ties both halves to the interface identifier.
 */
#include <memory>
#include <mutex>

#include "remoting/endpoint/qv_consumer.h"
#include "win/com_remote.h"

namespace qv::remoting {

namespace {

// Identity and lifetime belong to the outer object: QueryInterface, AddRef and Release go there,
// so a reference taken on this face keeps the outer object alive.
class QVConsumerProxy final : public IQVConsumer, public qv::com::InterfaceProxy {
public:
    QVConsumerProxy(IUnknown* outer, qv::com::IRemoteCall* remote) : m_outer(outer), m_remote(remote) {}

    void* Interface() override { return static_cast<IQVConsumer*>(this); }

    HRESULT QueryInterface(REFIID riid, void** object) override { return m_outer->QueryInterface(riid, object); }
    ULONG AddRef() override { return m_outer->AddRef(); }
    ULONG Release() override { return m_outer->Release(); }

    // The dispatch face is not marshalled: callers use the slots.
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count != nullptr) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    HRESULT ForwardData(VARIANT data) override {
        return m_remote->Call(IID_IQVConsumer, QV_CONSUMER_SLOT_FORWARD, &data, nullptr);
    }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT RetrieveData(VARIANT* data) override {
        if (data == nullptr) return E_POINTER;
        return m_remote->Call(IID_IQVConsumer, QV_CONSUMER_SLOT_RETRIEVE, nullptr, data);
    }

private:
    // Both pointers are borrowed: the constructor takes no reference and nothing is released here,
    // so they must outlive the proxy.
    IUnknown* m_outer;
    qv::com::IRemoteCall* m_remote;
};

HRESULT InvokeStub(void* object, DWORD slot, const VARIANT* in, VARIANT* out) {
    auto* consumer = static_cast<IQVConsumer*>(object);
    switch (slot) {
        case QV_CONSUMER_SLOT_FORWARD: {
            VARIANT data;
            VariantInit(&data);
            // A flat copy: a byte array inside still belongs to the caller, so it is not cleared
            // here. Without input the consumer gets VT_EMPTY.
            if (in != nullptr) data = *in;
            return consumer->ForwardData(data);
        }
        case QV_CONSUMER_SLOT_RETRIEVE:
            if (out == nullptr) return E_POINTER;
            return consumer->RetrieveData(out);
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

}  // namespace

void RegisterQVConsumerMarshaller() {
    static std::once_flag once;
    std::call_once(once, [] {
        qv::com::RegisterInterfaceMarshaller(qv::com::InterfaceMarshaller{
            IID_IQVConsumer,
            [](IUnknown* outer, qv::com::IRemoteCall* remote) -> std::unique_ptr<qv::com::InterfaceProxy> {
                return std::make_unique<QVConsumerProxy>(outer, remote);
            },
            InvokeStub});
    });
}

}  // namespace qv::remoting
