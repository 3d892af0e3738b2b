// A hub stand-in for one hosted object under test: it answers as the hub's
// interop interface and keeps every message sent through it, from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "remoting/interop/send_only_interop.h"
#include "remoting/message/message_fields.h"
#include "win/utf.h"

namespace qv::test {

class CapturingInterop : public CQVSendOnlyInterop {
public:
    struct Sent {
        std::string method;
        std::string object;
        std::string parameters;
    };

    CapturingInterop() : CQVSendOnlyInterop(S_OK) {}

    HRESULT SendRequest(IQVInteropMessage* message) override { return Keep(message); }
    HRESULT SendRequestEx(IQVInteropMessage* message, DWORD) override { return Keep(message); }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IQVInterop) {
            *object = static_cast<IQVInterop*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the test's stack: not counted.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    // Called with each send after it was kept, on the sending thread, as a
    // peer that answers before the send returns.
    void OnSend(std::function<void(const Sent&)> answer) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answer = std::move(answer);
    }

    std::vector<Sent> Sends() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sends;
    }
    // The methods sent, in order, from the `from`-th send on.
    std::vector<std::string> Methods(std::size_t from = 0) {
        std::vector<std::string> methods;
        const auto sends = Sends();
        for (std::size_t i = from; i < sends.size(); ++i) methods.push_back(sends[i].method);
        return methods;
    }
    // The parameters of the first send of `method`, or "".
    std::string Parameters(const std::string& method) {
        for (const auto& sent : Sends())
            if (sent.method == method) return sent.parameters;
        return "";
    }

private:
    HRESULT Keep(IQVInteropMessage* message) {
        Sent sent{qv::ToUtf8(qv::remoting::ReadMessageField(message, QVIM_FIELD_FUNCTION_NAME)),
                  qv::ToUtf8(qv::remoting::ReadMessageField(message, QVIM_FIELD_OBJECT)),
                  qv::ToUtf8(qv::remoting::ReadMessagePayloadText(message))};
        std::function<void(const Sent&)> answer;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sends.push_back(sent);
            answer = m_answer;
        }
        if (answer) answer(sent);
        return S_OK;
    }

    std::mutex m_mutex;
    std::vector<Sent> m_sends;
    std::function<void(const Sent&)> m_answer;
};

}  // namespace qv::test
