#include "call_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "temp_machine_root.h"

namespace {

using qv::consumer::CallLog;
using qv::consumer::CallRecord;

CallRecord Record(unsigned connection) {
    CallRecord record;
    record.contract = "framework.DispatcherManager";
    record.method = "GetUrl";
    record.connection = connection;
    return record;
}

std::vector<unsigned> ConnectionsInFile(const std::string& file) {
    std::vector<unsigned> connections;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) connections.push_back(nlohmann::json::parse(line)["connection"]);
    return connections;
}

// The lines are read by tests and tools as JSON: whatever a request carried,
// a record reads back as the library writes it.
TEST(CallLog, ARecordReadsAsTheLibraryWritesItWhateverItsText) {
    const std::string texts[] = {
        "",
        "framework.DispatcherManager",
        R"(["{bench}",204,"a \"quoted\" path\\"])",
        "tab\there, line\nbreak, bell\x07, delete\x7f",
        "caf\xc3\xa9 \xe2\x82\xac",
        "broken \xc3 and \xff",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        CallRecord record = Record(42);
        record.object = text;
        record.parameters = text;
        record.conduit = text;
        record.status = static_cast<HRESULT>(0x80004005);
        const nlohmann::json expected = {{"contract", record.contract}, {"object", record.object},
                                         {"method", record.method},     {"parameters", record.parameters},
                                         {"conduit", record.conduit},   {"connection", record.connection},
                                         {"status", static_cast<DWORD>(record.status)}};
        EXPECT_EQ(CallLog::RecordJson(record),
                  expected.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

// The file is written behind the calls: what a reader of the log is given
// must be in the file by then, in order, and nothing may be lost at the end.
TEST(CallLog, TheFileHoldsEveryRecordInOrderOnceAskedAndAtTheEnd) {
    qv::test::TempMachineRoot root;
    const std::string file = root.path() + "/calls.jsonl";
    const std::vector<unsigned> expected{1, 2, 3, 4, 5};
    {
        CallLog log(file);
        for (unsigned connection : expected) log.Add(Record(connection));
        EXPECT_EQ(nlohmann::json::parse(log.ToJson()).size(), expected.size());
        EXPECT_EQ(ConnectionsInFile(file), expected);
        log.Add(Record(6));
    }
    EXPECT_EQ(ConnectionsInFile(file), (std::vector<unsigned>{1, 2, 3, 4, 5, 6}));
}

TEST(CallLog, RecordsReachTheFileWithoutBeingAskedFor) {
    qv::test::TempMachineRoot root;
    const std::string file = root.path() + "/calls.jsonl";
    CallLog log(file);
    log.Add(Record(7));
    // Whole lines only: the file may be read while the line is being written.
    EXPECT_TRUE(qv::test::WaitUntil([&] {
        std::ifstream in(file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return !text.empty() && text.back() == '\n';
    }));
    EXPECT_EQ(ConnectionsInFile(file), std::vector<unsigned>{7});
}

TEST(CallLog, WithoutAFileRecordsStayInMemory) {
    CallLog log("");
    log.Add(Record(1));
    EXPECT_TRUE(log.WaitWritten());
    ASSERT_EQ(log.Snapshot().size(), 1u);
    EXPECT_EQ(log.Snapshot()[0].connection, 1u);
}

// A service that runs for long keeps only the latest records in memory; the
// file still has every one.
TEST(CallLog, MemoryKeepsTheLatestRecordsAndTheFileAll) {
    qv::test::TempMachineRoot root;
    const std::string file = root.path() + "/calls.jsonl";
    constexpr unsigned kBeyond = 3;
    CallLog log(file);
    for (unsigned connection = 1; connection <= CallLog::kKeptRecords + kBeyond; ++connection) {
        log.Add(Record(connection));
    }
    const std::vector<CallRecord> kept = log.Snapshot();
    ASSERT_EQ(kept.size(), CallLog::kKeptRecords);
    EXPECT_EQ(kept.front().connection, kBeyond + 1);
    EXPECT_EQ(kept.back().connection, CallLog::kKeptRecords + kBeyond);
    EXPECT_EQ(nlohmann::json::parse(log.ToJson()).size(), CallLog::kKeptRecords);
    EXPECT_EQ(ConnectionsInFile(file).size(), CallLog::kKeptRecords + kBeyond);
}

}  // namespace
