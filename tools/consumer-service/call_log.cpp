#include "call_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include <nlohmann/json.hpp>

namespace qv::consumer {

namespace {

// Appends `text` as a JSON string. Printable ASCII, which the names, conduits
// and parameters of calls almost always are, is written as it stands but for
// quotes and backslashes; any other text goes through the library, which
// escapes controls and replaces broken UTF-8. Every call is written, and the
// library's document took the log's thread a third of what the calls cost.
void AppendString(std::string& out, const std::string& text) {
    for (const unsigned char c : text) {
        if (c < 0x20 || c >= 0x80) {
            out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return;
        }
    }
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string CallLog::RecordJson(const CallRecord& record) {
    // The keys in the library's order, so a line reads as it always did.
    std::string json = "{\"conduit\":";
    json.reserve(96 + record.conduit.size() + record.contract.size() + record.method.size() + record.object.size() +
                 record.parameters.size());
    AppendString(json, record.conduit);
    json += ",\"connection\":" + std::to_string(record.connection) + ",\"contract\":";
    AppendString(json, record.contract);
    json += ",\"method\":";
    AppendString(json, record.method);
    json += ",\"object\":";
    AppendString(json, record.object);
    json += ",\"parameters\":";
    AppendString(json, record.parameters);
    json += ",\"status\":" + std::to_string(static_cast<DWORD>(record.status)) + "}";
    return json;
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

std::vector<CallLog::Shared> CallLog::KeptRecords() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_records.begin(), m_records.end()};
}

std::vector<CallRecord> CallLog::Snapshot() {
    const std::vector<Shared> records = KeptRecords();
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
    const std::vector<Shared> records = KeptRecords();
    std::string text = "[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i != 0) text += ",";
        text += RecordJson(*records[i]);
    }
    return text + "]";
}

}  // namespace qv::consumer
