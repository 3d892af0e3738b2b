// A record as the line builders take it: its tags and time as text, and the
// fields pointing at them. Made on the writer thread, one per record.
#pragma once

#include "logging/log_line_format.h"
#include "logging/log_ring.h"
#include "logging/log_tags.h"

namespace qv::log {

struct RecordText {
    RecordText(const LogRecord& record, DWORD processId);
    RecordText(const RecordText&) = delete;
    RecordText& operator=(const RecordText&) = delete;

    char16_t tags[kMaxTagsLength + 1];
    RecordTimeText time;
    LineFields fields;
};

}  // namespace qv::log
