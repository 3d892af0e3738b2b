/*
 * Carries message images between one COM client and the core. An image from the client is checked,
 * copied into a message and passed to the core together with the object's reply channel. Answers
 * come back through that channel to the Deliver methods, which wrap them in a VARIANT that is
 * either fired to the advised sinks or queued until the client fetches it. Armed faults can
 * refuse, damage or cut this traffic on the way. The queue, its byte count, the refusal count and
 * the remembered sinks are guarded by one mutex while the object serves calls.
 */
#include "consumer_object.h"

#include <cstring>
#include <utility>

#include "remoting/message/interop_message.h"
#include "win/com.h"

namespace qv::consumer {

namespace {

// The bytes a queued image holds (a text stands for a damaged image).
std::size_t WaitingSize(const VARIANT& data) {
    // The length of a text is in bytes without its terminator, so 19 characters count as 38.
    if (data.vt == VT_BSTR) return SysStringByteLen(data.bstrVal);
    return data.parray != nullptr ? data.parray->rgsabound[0].cElements : 0;
}

}  // namespace

CQVConsumerObject::CQVConsumerObject(ConsumerCore& core)
    : m_core(core),
      m_connection(core.NewConnection()),
      m_channel(std::make_shared<ReplyChannel>(static_cast<ReplyTarget*>(this))),
      m_point(this, DIID__IQVConsumerEvents) {
    // The core gets the shared channel and not the object, so it holds no COM reference that would
    // keep the object alive after its client let go.
    m_core.AddClient(m_channel);
}

CQVConsumerObject::~CQVConsumerObject() {
    // Closed before the members go, because the core shares this channel and the channel was built
    // on a plain pointer to this object.
    m_channel->Close();
    if (m_core.GetFaults().Take(Fault::EventAfterDisconnect)) {
        // The client is gone: the event must fail on this side and nothing else.
        std::vector<BYTE> image(QVIM_SMALLEST_RECEIVED_IMAGE, 0);
        // The size field is written low byte first and matches the array length, so the image is
        // consistent in itself and only the missing client can make the event fail.
        image[0] = static_cast<BYTE>(QVIM_SMALLEST_RECEIVED_IMAGE);
        image[1] = static_cast<BYTE>(QVIM_SMALLEST_RECEIVED_IMAGE >> 8);
        VARIANT data;
        VariantInit(&data);
        data.vt = VT_ARRAY | VT_UI1;
        data.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(image.size()));
        std::memcpy(data.parray->pvData, image.data(), image.size());
        HRESULT fired = S_OK;
        for (IDispatch* sink : m_rememberedSinks) {
            DISPPARAMS params;
            params.rgvarg = &data;
            params.cArgs = 1;
            const HRESULT hr = sink->Invoke(QV_CONSUMER_DISPID_CHUNK, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                                            nullptr, nullptr);
            // Keeps the first failure; later sinks are still called but do not replace it.
            if (FAILED(hr) && SUCCEEDED(fired)) fired = hr;
        }
        VariantClear(&data);
        CallRecord record;
        record.contract = "fault";
        record.method = FaultName(Fault::EventAfterDisconnect);
        record.connection = m_connection;
        // With no sinks the loop never ran and the result would still read S_OK, so the record
        // says that there was no connection.
        record.status = m_rememberedSinks.empty() ? CONNECT_E_NOCONNECTION : fired;
        m_core.Calls().Add(std::move(record));
    }
    for (IDispatch* sink : m_rememberedSinks) sink->Release();
    for (VARIANT& value : m_waiting) VariantClear(&value);
}

HRESULT CQVConsumerObject::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    // IUnknown gets the same pointer at each query, as COM's identity rule asks.
    if (riid == IID_IUnknown || riid == IID_IQVConsumer || riid == IID_IDispatch) {
        *object = static_cast<IQVConsumer*>(this);
    } else if (riid == IID_IConnectionPointContainer) {
        *object = static_cast<IConnectionPointContainer*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CQVConsumerObject::Release() {
    // The count is kept in a local because the members are gone after the delete.
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
}

HRESULT CQVConsumerObject::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CQVConsumerObject::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
    if (point == nullptr) return E_POINTER;
    if (riid != DIID__IQVConsumerEvents) {
        *point = nullptr;
        return CONNECT_E_NOCONNECTION;
    }
    m_point.AddRef();
    *point = &m_point;
    return S_OK;
}

void CQVConsumerObject::RememberSinks() {
    std::vector<IDispatch*> sinks = m_point.Sinks();
    std::lock_guard<std::mutex> lock(m_mutex);
    // The new list already holds its own references, so a sink that is in both lists does not drop
    // to zero here.
    for (IDispatch* sink : m_rememberedSinks) sink->Release();
    m_rememberedSinks = std::move(sinks);
}

HRESULT CQVConsumerObject::ForwardData(VARIANT data) {
    Faults& faults = m_core.GetFaults();
    // Faults are taken before the data is looked at, so even a malformed call uses one up. With
    // both armed, the first call is refused and the next one drops the connection.
    if (faults.Take(Fault::RefuseSend)) return E_FAIL;
    if (faults.Take(Fault::DropConnection)) {
        CoDisconnectObject(static_cast<IQVConsumer*>(this), 0);
        return E_FAIL;
    }
    if (data.vt != (VT_ARRAY | VT_UI1) || data.parray == nullptr || data.parray->cDims != 1) return E_INVALIDARG;
    const DWORD count = data.parray->rgsabound[0].cElements;
    if (count < QVIM_SMALLEST_RECEIVED_IMAGE) return E_INVALIDARG;
    LPBYTE image = CQVInteropMessage::AllocateImage(count);
    if (image == nullptr) return E_OUTOFMEMORY;
    std::memcpy(image, data.parray->pvData, count);
    CQVInteropMessage* message = CQVInteropMessage::Create(image);
    if (message == nullptr) {
        // Without a message the image still belongs to this method; once Create succeeds,
        // releasing the message is enough.
        CQVInteropMessage::FreeImage(image);
        return E_OUTOFMEMORY;
    }
    // The size the image states must equal the array length: a 100-byte array whose field says 96
    // is refused.
    if (message->GetSize() != count) {
        message->Release();
        return E_INVALIDARG;
    }
    // Refreshed with each accepted image, since by the time the destructor runs the client may
    // have taken its sinks back.
    RememberSinks();
    m_core.Receive(Caller{m_channel, m_connection}, message);
    message->Release();
    return S_OK;
}

HRESULT CQVConsumerObject::RetrieveData(VARIANT* data) {
    if (data == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_waiting.empty()) return QV_CONSUMER_E_NOTHING_WAITING;
    *data = m_waiting.front();
    // Popped without VariantClear: the array or string now belongs to the caller, who must clear
    // it.
    m_waiting.pop_front();
    m_waitingBytes -= WaitingSize(*data);
    return S_OK;
}

std::size_t CQVConsumerObject::RefusedImages() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refusedImages;
}

HRESULT CQVConsumerObject::DeliverImage(std::vector<BYTE> image) {
    bool asText = false;
    // The faults change the image in place, or set asText to have a string sent instead of a byte
    // array.
    ApplyImageFaults(m_core.GetFaults(), image, asText);
    if (!asText) return HandBytes(image.data(), image.size());
    VARIANT data;
    VariantInit(&data);
    data.vt = VT_BSTR;
    data.bstrVal = SysAllocString(u"not a message image");
    return Hand(data);
}

HRESULT CQVConsumerObject::DeliverImageBytes(const BYTE* image, std::size_t size) {
    // Only an image a fault is to damage needs a copy of its own first.
    if (ImageFaultsArmed(m_core.GetFaults())) return DeliverImage(std::vector<BYTE>(image, image + size));
    return HandBytes(image, size);
}

HRESULT CQVConsumerObject::HandBytes(const BYTE* image, std::size_t size) {
    VARIANT data;
    VariantInit(&data);
    data.vt = VT_ARRAY | VT_UI1;
    data.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
    if (data.parray == nullptr) return E_OUTOFMEMORY;
    if (size != 0) std::memcpy(data.parray->pvData, image, size);
    return Hand(data);
}

HRESULT CQVConsumerObject::Hand(VARIANT& data) {
    if (m_point.HasSinks()) {
        const HRESULT hr = m_point.Fire(QV_CONSUMER_DISPID_CHUNK, data);
        // The event only lent the data to the sinks, so it is freed here whether or not the call
        // succeeded.
        VariantClear(&data);
        return hr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::size_t size = WaitingSize(data);
    // Both bounds are inclusive: the 1000th image is taken and the 1001st refused. With 33,554,000
    // bytes waiting, 432 more just fit the 33,554,432 allowed, and 433 do not.
    if (m_waiting.size() >= kLargestWaitingCount || m_waitingBytes + size > kLargestWaitingBytes) {
        ++m_refusedImages;
        VariantClear(&data);
        return E_OUTOFMEMORY;
    }
    // This copies only the VARIANT itself, so the queue takes over its array or string and the
    // caller must not clear it.
    m_waiting.push_back(data);
    m_waitingBytes += size;
    return S_OK;
}

}  // namespace qv::consumer
