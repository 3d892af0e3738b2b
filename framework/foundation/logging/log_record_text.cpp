#include "logging/log_record_text.h"

#include "logging/log_time_text.h"

namespace qv::log {

RecordText::RecordText(const LogRecord& record, DWORD processId) {
    BuildTags(record.level, record.categories, tags, std::size(tags));
    FormatRecordTime(record.time, time);
    fields.time = &time;
    fields.processId = processId;
    fields.threadId = record.threadId;
    fields.tags = tags;
    fields.functionName = record.functionName;
    fields.message = record.message;
}

}  // namespace qv::log
