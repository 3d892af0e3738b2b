/*
 * Keeps the events of each alert in arrival order under one mutex and lets threads block until an
 * alert is answered. Record appends and wakes the waiters, which look through their own alert's
 * list again. Interrupt sets a flag that nothing here clears, so later waits don't block either.
 */
#include "alert_answers.h"

namespace qv::consumer {

void AlertAnswers::Record(const std::string& alertId, const std::string& event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events[alertId].push_back(event);
    m_changed.notify_all();
}

std::vector<std::string> AlertAnswers::Events(const std::string& alertId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_events.find(alertId);
    return found != m_events.end() ? found->second : std::vector<std::string>{};
}

// The caller must hold m_mutex; the wait's predicate does, as it runs with the lock taken.
std::optional<std::string> AlertAnswers::AnswerLocked(const std::string& alertId) const {
    const auto found = m_events.find(alertId);
    if (found == m_events.end()) return std::nullopt;
    for (const std::string& event : found->second) {
        if (event.rfind("state ", 0) != 0) return event;
    }
    return std::nullopt;
}

std::optional<std::string> AlertAnswers::WaitForAnswer(const std::string& alertId, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    std::optional<std::string> answer;
    // The predicate runs before the first sleep, so an answer recorded earlier is returned at
    // once.
    m_changed.wait_for(lock, limit, [&] {
        answer = AnswerLocked(alertId);
        return answer.has_value() || m_interrupted;
    });
    return answer;
}

void AlertAnswers::Interrupt() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interrupted = true;
    m_changed.notify_all();
}

}  // namespace qv::consumer
