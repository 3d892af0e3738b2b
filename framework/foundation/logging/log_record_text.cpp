/*
 * Turns a ring record into the fields the line builders read, which point into the record and into
 * this object or the cache rather than copying text.
 */
#include "logging/log_record_text.h"

namespace qv::log {

const char16_t* RecordTextCache::Tags(DWORD level, DWORD categories) {
    // Without the flag, a first record with level and categories 0 would match the initial values
    // and get empty tags.
    if (!tagsKnown_ || level != level_ || categories != categories_) {
        BuildTags(level, categories, tags_, std::size(tags_));
        tagsKnown_ = true;
        level_ = level;
        categories_ = categories;
    }
    return tags_;
}

RecordText::RecordText(const LogRecord& record, DWORD processId) {
    BuildTags(record.level, record.categories, ownTags, std::size(ownTags));
    FormatRecordTime(record.time, ownTime);
    SetFields(record, processId, ownTime);
}

RecordText::RecordText(const LogRecord& record, DWORD processId, RecordTextCache& cache) {
    ownTags[0] = 0;
    // Must come before SetFields, which copies this pointer; the text lasts only until the cache
    // sees another level or categories.
    tags = cache.Tags(record.level, record.categories);
    SetFields(record, processId, cache.Time(record.time));
}

void RecordText::SetFields(const LogRecord& record, DWORD processId, const RecordTimeText& time) {
    fields.time = &time;
    fields.processId = processId;
    fields.threadId = record.threadId;
    fields.tags = tags;
    fields.functionName = record.functionName;
    fields.message = record.message;
}

}  // namespace qv::log
