// What became of each alert the service published: the alert manager's
// requests that name it, in order, so a test or a scenario step can wait
// for the tray's answer. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv::consumer {

class AlertAnswers {
public:
    // `alertId` as the alert carries it ("Alerts/ImmediatelyVisible/A1");
    // `event` such as "response 32000 timeout=0 data=", "state 2",
    // "drawer", "deleted".
    void Record(const std::string& alertId, const std::string& event);
    std::vector<std::string> Events(const std::string& alertId);
    // The first event that answers the alert (every event but "state ..."),
    // waited for up to `limit`; nothing when none came or Interrupt ran.
    std::optional<std::string> WaitForAnswer(const std::string& alertId, std::chrono::milliseconds limit);
    // Ends every wait at once, for a service that stops.
    void Interrupt();

private:
    std::optional<std::string> AnswerLocked(const std::string& alertId) const;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::vector<std::string>> m_events;
    bool m_interrupted = false;
};

}  // namespace qv::consumer
