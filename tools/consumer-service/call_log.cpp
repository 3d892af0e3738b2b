#include "call_log.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace qv::consumer {

std::string CallLog::RecordJson(const CallRecord& record) {
    nlohmann::json json = {{"contract", record.contract}, {"object", record.object},
                           {"method", record.method},     {"parameters", record.parameters},
                           {"conduit", record.conduit},   {"connection", record.connection},
                           {"status", static_cast<DWORD>(record.status)}};
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void CallLog::Add(const CallRecord& record) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.push_back(record);
    if (m_file.empty()) return;
    if (FILE* file = std::fopen(m_file.c_str(), "a")) {
        const std::string line = RecordJson(record) + "\n";
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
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
