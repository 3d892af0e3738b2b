#include "call_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace qv::consumer {

std::string CallLog::RecordJson(const CallRecord& record) {
    nlohmann::json json = {{"contract", record.contract}, {"object", record.object},
                           {"method", record.method},     {"parameters", record.parameters},
                           {"conduit", record.conduit},   {"connection", record.connection},
                           {"status", static_cast<DWORD>(record.status)}};
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

CallLog::~CallLog() {
    if (m_fd != -1) ::close(m_fd);
}

void CallLog::Add(const CallRecord& record) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.push_back(record);
    if (m_file.empty()) return;
    if (m_fd == -1) m_fd = ::open(m_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd == -1) return;
    const std::string line = RecordJson(record) + "\n";
    // A failed append (a full disk) loses this record on disk only; the
    // record in memory stays.
    const ssize_t written = ::write(m_fd, line.data(), line.size());
    (void)written;
}

std::vector<CallRecord> CallLog::Snapshot() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

void CallLog::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
}

std::string CallLog::ToJson() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string text = "[";
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (i != 0) text += ",";
        text += RecordJson(m_records[i]);
    }
    return text + "]";
}

}  // namespace qv::consumer
