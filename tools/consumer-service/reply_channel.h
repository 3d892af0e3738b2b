// The way back to one client: the connection's object, while it lives.
// Subscriptions keep the channel, not the object, so a client that went
// away stops receiving without holding its object alive.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "win/types.h"

namespace qv::consumer {

class ReplyTarget {
public:
    // Hands one image to the client: as an event when it advised a sink,
    // otherwise into its fetch queue. The image is taken as it stands
    // (faults may have damaged it on purpose).
    virtual HRESULT DeliverImage(std::vector<BYTE> image) = 0;
    // The same for an image the caller keeps: a target that can take it
    // without a copy of its own does.
    virtual HRESULT DeliverImageBytes(const BYTE* image, std::size_t size) {
        return DeliverImage(std::vector<BYTE>(image, image + size));
    }

protected:
    ~ReplyTarget() = default;
};

class ReplyChannel {
public:
    explicit ReplyChannel(ReplyTarget* target) : m_target(target) {}

    // RPC_E_DISCONNECTED (0x80010108) once the object is gone.
    HRESULT Deliver(std::vector<BYTE> image) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_target == nullptr) return static_cast<HRESULT>(0x80010108);
        return m_target->DeliverImage(std::move(image));
    }
    HRESULT Deliver(const BYTE* image, std::size_t size) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_target == nullptr) return static_cast<HRESULT>(0x80010108);
        return m_target->DeliverImageBytes(image, size);
    }
    bool IsOpen() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_target != nullptr;
    }
    // Called by the object as it goes; waits for a delivery in progress.
    void Close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_target = nullptr;
    }

private:
    std::mutex m_mutex;
    ReplyTarget* m_target;
};

using ReplyChannelPtr = std::shared_ptr<ReplyChannel>;

}  // namespace qv::consumer
