#include "call_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_added.notify_one();
    if (m_writer.joinable()) m_writer.join();
}

void CallLog::Add(CallRecord record) {
    Shared shared = std::make_shared<const CallRecord>(std::move(record));
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_records.size() == kKeptRecords) m_records.pop_front();
    m_records.push_back(shared);
    if (m_file.empty()) return;
    if (!m_writer.joinable()) m_writer = std::thread([this] { WriteLoop(); });
    m_unwritten.push_back(std::move(shared));
    // The thread comes by on its own a moment later: waking it for every
    // record would cost each call a system call.
    if (m_unwritten.size() == kBatchRecords) m_added.notify_one();
}

void CallLog::WriteLoop() {
    // Opened once and kept: an open and a close per call cost more than the
    // call itself.
    const int fd = ::open(m_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    std::vector<Shared> records;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_added.wait_for(lock, kWriteDelay, [&] {
            return m_stopping || m_flushWanted || m_unwritten.size() >= kBatchRecords;
        });
        if (m_unwritten.empty()) {
            if (m_stopping) break;
            m_flushWanted = false;
            continue;
        }
        records.swap(m_unwritten);
        m_writing = true;
        lock.unlock();
        std::string lines;
        for (const Shared& record : records) lines += RecordJson(*record) + "\n";
        records.clear();
        // A failed append (a full disk) loses these records on disk only;
        // the records in memory stay.
        if (fd != -1) {
            const ssize_t written = ::write(fd, lines.data(), lines.size());
            (void)written;
        }
        lock.lock();
        m_writing = false;
        if (m_unwritten.empty()) m_flushWanted = false;
        m_written.notify_all();
    }
    lock.unlock();
    if (fd != -1) ::close(fd);
}

bool CallLog::WaitWritten(unsigned limitMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_unwritten.empty()) {
        m_flushWanted = true;
        m_added.notify_one();
    }
    return m_written.wait_for(lock, std::chrono::milliseconds(limitMs),
                              [&] { return m_unwritten.empty() && !m_writing; });
}

std::vector<CallRecord> CallLog::Snapshot() {
    std::vector<Shared> records;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        records.assign(m_records.begin(), m_records.end());
    }
    std::vector<CallRecord> copies;
    copies.reserve(records.size());
    for (const Shared& record : records) copies.push_back(*record);
    return copies;
}

void CallLog::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
}

std::string CallLog::ToJson() {
    WaitWritten();
    std::vector<Shared> records;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        records.assign(m_records.begin(), m_records.end());
    }
    std::string text = "[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i != 0) text += ",";
        text += RecordJson(*records[i]);
    }
    return text + "]";
}

}  // namespace qv::consumer
