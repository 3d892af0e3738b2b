// An IQVEndpointEvents that records what the endpoint reports, in order.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "remoting/endpoint/iqv_endpoint.h"
#include "remoting/message/message_fields.h"

namespace endpointtest {

// The endpoint may report from its own threads while the test reads, so every access to the list
// takes the mutex.
class RecordingEvents final : public IQVEndpointEvents {
public:
    struct Entry {
        std::string kind;  // "message", "established", "destroyed"
        std::u16string text;  // the conduit, or the message's origin conduit
        DWORD size = 0;
    };

    HRESULT OnMessage(IQVInteropMessage* message) override {
        // Field and size are copied during the call; no reference to the message is kept.
        Add({"message", qv::remoting::ReadMessageField(message, QVIM_FIELD_ORIGIN_CONDUIT), message->GetSize()});
        return S_OK;
    }
    HRESULT OnConduitEstablished(LPCWSTR conduit, IQVEndpoint*) override {
        Add({"established", conduit, 0});
        return S_OK;
    }
    HRESULT OnConduitDestroyed(LPCWSTR conduit, IQVEndpoint*) override {
        Add({"destroyed", conduit, 0});
        return S_OK;
    }

    // Returns a copy, so the caller can index it without the lock, but later events do not appear
    // in it.
    std::vector<Entry> Entries() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    std::size_t Count(const std::string& kind) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise; an unknown kind simply counts 0.
        for (const Entry& e : m_entries) n += e.kind == kind;
        return n;
    }

private:
    void Add(Entry entry) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

}  // namespace endpointtest
