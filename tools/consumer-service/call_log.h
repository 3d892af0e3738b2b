// The calls the service received, in order, for the tests to read: in
// process through the library, from another process through the control
// socket ("calls") or the file calls.jsonl in the service's run folder. The
// file has every call; memory keeps the latest kKeptRecords, so a service
// that runs for days does not grow by every call it ever served.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "win/types.h"

namespace qv::consumer {

struct CallRecord {
    std::string contract;
    std::string object;
    std::string method;
    // The request's positional parameters, as the JSON text received.
    std::string parameters;
    // The conduit the request named and the client's connection number.
    std::string conduit;
    unsigned connection = 0;
    // The decoder's status (0 when every parameter was read).
    HRESULT status = 0;
};

// Records are kept in memory on the call path; a thread of the log writes
// them to the file behind the calls, so no call waits for the disk.
class CallLog {
public:
    // `file` may be empty: then nothing is written to disk.
    explicit CallLog(std::string file) : m_file(std::move(file)) {}
    // Writes what is still to be written, then stops the log's thread.
    ~CallLog();
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

    // The record is shared by memory and the file's queue, not copied.
    void Add(CallRecord record);
    std::vector<CallRecord> Snapshot();
    void Clear();
    // One JSON object per record, in an array. The file holds every record
    // given here when this returns (unless the disk refused it).
    std::string ToJson();
    // Waits until every record added so far is in the file, at most
    // `limitMs`; false when that did not happen in time.
    bool WaitWritten(unsigned limitMs = 10'000);

    static std::string RecordJson(const CallRecord& record);

    // Far more than a test or the tour makes; the oldest goes first.
    static constexpr std::size_t kKeptRecords = 10'000;

private:
    using Shared = std::shared_ptr<const CallRecord>;

    void WriteLoop();
    // The records kept in memory, shared: copied out of the lock by the caller.
    std::vector<Shared> KeptRecords();

    // The thread writes what waits at least this often, and at once when
    // this many records wait or a reader asks for them.
    static constexpr std::chrono::milliseconds kWriteDelay{20};
    static constexpr std::size_t kBatchRecords = 256;

    std::mutex m_mutex;
    std::condition_variable m_added;    // a record waits for the file, or the end
    std::condition_variable m_written;  // the waiting records are in the file
    std::string m_file;
    std::deque<Shared> m_records;
    std::vector<Shared> m_unwritten;
    bool m_writing = false;  // the thread writes records taken out of m_unwritten
    bool m_stopping = false;
    bool m_flushWanted = false;  // a reader waits for the file
    std::thread m_writer;  // started with the first record for the file
};

}  // namespace qv::consumer
