// A record as the line builders take it: its tags and time as text, and the
// fields pointing at them. Made on the writer thread, one per record.
#pragma once

#include "logging/log_line_format.h"
#include "logging/log_ring.h"
#include "logging/log_tags.h"
#include "logging/log_time_text.h"

namespace qv::log {

// What the writer thread remembers from one record to the next: the time
// texts of the last day and second, and the tags of the last level and
// categories (a run of records mostly shares both).
class RecordTextCache {
public:
    const RecordTimeText& Time(const SYSTEMTIME& time) { return time_.Format(time); }
    const char16_t* Tags(DWORD level, DWORD categories);

private:
    RecordTimeCache time_;
    bool tagsKnown_ = false;
    DWORD level_ = 0;
    DWORD categories_ = 0;
    char16_t tags_[kMaxTagsLength + 1] = {};
};

struct RecordText {
    RecordText(const LogRecord& record, DWORD processId);
    // The same texts through the writer thread's cache.
    RecordText(const LogRecord& record, DWORD processId, RecordTextCache& cache);
    RecordText(const RecordText&) = delete;
    RecordText& operator=(const RecordText&) = delete;

    char16_t ownTags[kMaxTagsLength + 1];
    RecordTimeText ownTime;
    const char16_t* tags = ownTags;
    LineFields fields;

private:
    void SetFields(const LogRecord& record, DWORD processId, const RecordTimeText& time);
};

}  // namespace qv::log
