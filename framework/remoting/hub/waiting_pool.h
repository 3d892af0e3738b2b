// Messages that wait for their destination object, each with a reference
// that the pool holds.
#pragma once

#include <mutex>
#include <vector>

#include "remoting/message/iqv_interop_message.h"

class CQVWaitingPool {
public:
    ~CQVWaitingPool();
    // The caller has added the reference the pool now holds.
    void Append(IQVInteropMessage* message);
    // Empties the pool; the messages come back newest first, with their references.
    std::vector<IQVInteropMessage*> TakeAll();
    std::size_t Count();

private:
    std::mutex m_lock;
    std::vector<IQVInteropMessage*> m_messages;
};
