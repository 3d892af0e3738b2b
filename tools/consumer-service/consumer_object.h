// The service's object, one per client connection: takes the images the
// client hands over and gives back the service's answers as events (when the
// client advised a sink) or from its fetch queue.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "consumer_core.h"
#include "remoting/endpoint/qv_consumer.h"
#include "win/connection_point.h"

namespace qv::consumer {

// What the object keeps for a client that does not fetch: past either bound a
// new image is refused (E_OUTOFMEMORY, counted) and the queue keeps what it has.
inline constexpr std::size_t kLargestWaitingCount = 1000;
inline constexpr std::size_t kLargestWaitingBytes = 32u * 1024u * 1024u;

class CQVConsumerObject final : public IQVConsumer, public IConnectionPointContainer, public ReplyTarget {
public:
    explicit CQVConsumerObject(ConsumerCore& core);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override;

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // E_INVALIDARG for anything but a byte array of at least the smallest image
    // whose size field matches; E_FAIL when a fault refuses it.
    HRESULT ForwardData(VARIANT data) override;
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT RetrieveData(VARIANT* data) override;
    // Images refused because the fetch queue was full.
    std::size_t RefusedImages();

    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

private:
    ~CQVConsumerObject();
    HRESULT DeliverImage(std::vector<BYTE> image) override;
    HRESULT DeliverImageBytes(const BYTE* image, std::size_t size) override;
    // Fires `data` to the sinks, or queues it for a fetch; takes it either way.
    HRESULT Hand(VARIANT& data);
    // Hands a byte-array VARIANT of a copy of the image.
    HRESULT HandBytes(const BYTE* image, std::size_t size);
    // Keeps references on the sinks the client advised, for the fault that
    // fires after the client went.
    void RememberSinks();

    std::atomic<ULONG> m_references{1};
    ConsumerCore& m_core;
    const unsigned m_connection;
    ReplyChannelPtr m_channel;
    qv::com::ConnectionPoint m_point;
    std::mutex m_mutex;
    std::deque<VARIANT> m_waiting;
    std::size_t m_waitingBytes = 0;
    std::size_t m_refusedImages = 0;
    std::vector<IDispatch*> m_rememberedSinks;
};

}  // namespace qv::consumer
