// A stand-in for the service's object, served over the COM transport in the
// test's own process under the service's ProgID: the test sees every image
// handed over, decides what each call answers, queues what Poll fetches and
// fires events.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "remoting/endpoint/qv_consumer.h"
#include "remoting/message/interop_message.h"
#include "com_test_doubles.h"
#include "temp_machine_root.h"
#include "win/com.h"
#include "win/connection_point.h"
#include "win/guid.h"
#include "win/registry.h"

namespace endpointtest {

// {0D9B77E2-6C0B-4F2A-8E51-3B7A2C9D1E42}
inline constexpr CLSID CLSID_ScriptedConsumer = {0x0D9B77E2, 0x6C0B, 0x4F2A, {0x8E, 0x51, 0x3B, 0x7A, 0x2C, 0x9D, 0x1E, 0x42}};

inline VARIANT BytesVariant(const std::vector<BYTE>& bytes) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!bytes.empty()) std::memcpy(v.parray->pvData, bytes.data(), bytes.size());
    return v;
}

inline VARIANT TextVariant(const char16_t* text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return v;
}

// An image of `bytes` bytes whose size field says `sizeField`, function name "Ping".
inline std::vector<BYTE> Image(DWORD bytes, DWORD sizeField) {
    std::vector<BYTE> image(bytes, 0);
    for (int i = 0; i < 4 && i < static_cast<int>(bytes); ++i) image[i] = static_cast<BYTE>(sizeField >> (8 * i));
    const char16_t name[] = u"Ping";
    if (bytes >= QVIM_HEADER_SIZE) std::memcpy(image.data() + QVIM_FIELD_FUNCTION_NAME.offset, name, sizeof(name));
    return image;
}
inline std::vector<BYTE> Image(DWORD bytes) { return Image(bytes, bytes); }

class ScriptedConsumer final : public qv::test::EventSourceObject<IQVConsumer> {
public:
    ScriptedConsumer() : EventSourceObject(DIID__IQVConsumerEvents, {IID_IQVConsumer, IID_IDispatch}) {}

    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    HRESULT ForwardData(VARIANT data) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (data.vt == (VT_ARRAY | VT_UI1)) {
                const BYTE* bytes = static_cast<const BYTE*>(data.parray->pvData);
                m_received.emplace_back(bytes, bytes + data.parray->rgsabound[0].cElements);
            }
        }
        std::unique_lock<std::mutex> gate(m_gateMutex);
        m_gateChanged.wait(gate, [&] { return !m_holding; });
        return forwardStatus.load();
    }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT RetrieveData(VARIANT* data) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_waiting.empty()) return QV_CONSUMER_E_NOTHING_WAITING;
        *data = m_waiting.front();
        m_waiting.pop_front();
        return S_OK;
    }

    // Takes ownership of `value`.
    void QueueForPoll(VARIANT value) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting.push_back(value);
    }
    // Fires DISPID 8 with `value` (cleared afterwards).
    HRESULT Fire(VARIANT value) {
        const HRESULT hr = Point().Fire(QV_CONSUMER_DISPID_CHUNK, value);
        VariantClear(&value);
        return hr;
    }
    bool Advised() { return Point().HasSinks(); }
    // While held, ForwardData keeps the image and then does not answer: the
    // service's process stands still.
    void HoldForwards() {
        std::lock_guard<std::mutex> gate(m_gateMutex);
        m_holding = true;
    }
    void LetForwardsGo() {
        std::lock_guard<std::mutex> gate(m_gateMutex);
        m_holding = false;
        m_gateChanged.notify_all();
    }
    std::vector<std::vector<BYTE>> Received() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

    std::atomic<HRESULT> forwardStatus{S_OK};

private:
    ~ScriptedConsumer() override {
        for (VARIANT& v : m_waiting) VariantClear(&v);
    }

    std::mutex m_mutex;
    std::vector<std::vector<BYTE>> m_received;
    std::deque<VARIANT> m_waiting;
    std::mutex m_gateMutex;
    std::condition_variable m_gateChanged;
    bool m_holding = false;
};

// Serves ScriptedConsumers; keeps the last one made for the test.
struct ScriptedFactory : qv::test::KeepLastFactory<ScriptedConsumer> {
    ScriptedFactory() : KeepLastFactory([] { return new ScriptedConsumer(); }) {}
};

// Registers the scripted class under the service's ProgID in a fresh machine
// root and serves it for the life of the object.
class ScriptedService {
public:
    ScriptedService() {
        qv::remoting::RegisterQVConsumerMarshaller();
        SetDefault(std::u16string(QV_CONSUMER_PROGID) + u"\\CLSID", u"{0D9B77E2-6C0B-4F2A-8E51-3B7A2C9D1E42}");
        SetDefault(u"CLSID\\{0D9B77E2-6C0B-4F2A-8E51-3B7A2C9D1E42}\\LocalServer32", u"scripted");
        Serve();
    }
    ~ScriptedService() { Stop(); }
    void Serve() {
        if (m_cookie == 0) {
            CoRegisterClassObject(CLSID_ScriptedConsumer, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
        }
    }
    void Stop() {
        if (m_cookie != 0) CoRevokeClassObject(m_cookie);
        m_cookie = 0;
        factory.ForgetLast();
    }
    bool Serving() const { return m_cookie != 0; }

    ScriptedFactory factory;

private:
    static void SetDefault(const std::u16string& key, const std::u16string& value) {
        HKEY handle = nullptr;
        RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr);
        RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
        RegCloseKey(handle);
    }

    DWORD m_cookie = 0;
};

}  // namespace endpointtest
