/*
 * Keeps messages in arrival order behind one mutex and gives them up in bulk, so the destructor
 * calls Release with the lock already free.
 */
#include "remoting/hub/waiting_pool.h"

CQVWaitingPool::~CQVWaitingPool() {
    for (IQVInteropMessage* message : TakeAll()) message->Release();
}

void CQVWaitingPool::Append(IQVInteropMessage* message) {
    std::lock_guard guard(m_lock);
    m_messages.push_back(message);
}

std::vector<IQVInteropMessage*> CQVWaitingPool::TakeAll() {
    std::lock_guard guard(m_lock);
    // Copied before the clear; an empty pool gives an empty vector.
    std::vector<IQVInteropMessage*> messages(m_messages.rbegin(), m_messages.rend());
    m_messages.clear();
    return messages;
}

std::size_t CQVWaitingPool::Count() {
    std::lock_guard guard(m_lock);
    return m_messages.size();
}
