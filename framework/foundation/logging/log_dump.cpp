/*
 * Writes the ring's slots in index order, not in order of age, as one UTF-16 text file that
 * replaces an earlier one of the same name; if it cannot be created, nothing is dumped.
 */
#include "logging/log_dump.h"

#include <string>

#include "logging/log_line_format.h"
#include "logging/log_record_text.h"
#include "win/file.h"
#include "win/kernel.h"
#include "win/utf.h"

namespace qv::log {

void WriteDumpFile(const char16_t* path, LogRing& ring, DWORD skipSlots) {
    const std::u16string name = std::u16string(qv::WideView(path)) + u".log";
    HANDLE file =
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    static constexpr BYTE kByteOrderMark[2] = {0xFF, 0xFE};
    DWORD written = 0;
    WriteFile(file, kByteOrderMark, sizeof kByteOrderMark, &written, nullptr);

    const LogRecord empty;
    const DWORD processId = GetCurrentProcessId();
    for (unsigned i = 0; i < kSlotCount; ++i) {
        // A set bit i formats an empty record in place of slot i, whose contents are then not
        // read: 0x5 skips slots 0 and 2.
        const LogRecord& record = (skipSlots & (1u << i)) ? empty : ring.Slot(i).record;
        const RecordText text(record, processId);
        char16_t line[kLineCapacity];
        const int length = FormatDumpLine(text.fields, line, std::size(line));
        WriteFile(file, line, static_cast<DWORD>(length * sizeof(char16_t)), &written, nullptr);
    }
    CloseHandle(file);
}

}  // namespace qv::log
