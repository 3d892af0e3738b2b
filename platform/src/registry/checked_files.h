// Database files this process has found with an up-to-date schema, so that a
// thread opening its own connection to one skips the check and the instance
// read that every other thread already made.
#pragma once

#include <cstdint>
#include <string>

namespace qv::registry {

// A file as made: a file deleted and made again at the same path, even on the
// same inode, has another birth time.
struct FileStamp {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long bornSeconds = 0;
    unsigned bornNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// False where the file system keeps no birth time: such files are not remembered.
bool StampOf(const std::string& path, FileStamp* stamp);

// The instance number of a file found up to date, when this one was.
bool CheckedInstance(const FileStamp& stamp, std::int64_t* instance);
void RememberChecked(const FileStamp& stamp, std::int64_t instance);

}  // namespace qv::registry
