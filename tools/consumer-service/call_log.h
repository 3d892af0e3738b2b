// Every call the service received, in order, for the tests to read: in
// process through the library, from another process through the control
// socket ("calls") or the file calls.jsonl in the service's run folder.
#pragma once

#include <mutex>
#include <string>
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

class CallLog {
public:
    // `file` may be empty: then nothing is written to disk.
    explicit CallLog(std::string file) : m_file(std::move(file)) {}
    ~CallLog();
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

    void Add(const CallRecord& record);
    std::vector<CallRecord> Snapshot();
    void Clear();
    // One JSON object per record, in an array.
    std::string ToJson();

    static std::string RecordJson(const CallRecord& record);

private:
    std::mutex m_mutex;
    std::string m_file;
    // Opened at the first record and kept: an open and a close per call cost
    // more than the call itself. Each record goes out in one append.
    int m_fd = -1;
    std::vector<CallRecord> m_records;
};

}  // namespace qv::consumer
