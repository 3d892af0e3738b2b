/*
 * Gets resource bytes out of a file, or tells where an ELF image keeps them once loaded.
 * ReadModuleResources looks at the first bytes: a container is mapped whole, an ELF image has its
 * resource section copied, and other content is reported as kOther with success.
 * LocateResourceSection shares the section search but returns only address and length. ModuleBytes
 * holds either a mapping or a copy, and the mapping wins while there is one.
 */
#include "module_file.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "container_format.h"

namespace qv::resource {
namespace {

// Owns one descriptor and closes it at the end of the scope. Copying is barred because two owners
// would close the same descriptor.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    bool IsRegular() const {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    }
    // 0 stands for a failed fstat or anything but a regular file, so later range checks against it
    // fail.
    std::uint64_t Size() const {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    // Exactly `length` bytes at `offset`.
    bool ReadAt(std::uint64_t offset, void* into, std::size_t length) const {
        auto* out = static_cast<std::uint8_t*>(into);
        while (length > 0) {
            // pread may return fewer bytes than asked, so the loop goes on from where it stopped.
            // It leaves the file position alone.
            const ssize_t n = ::pread(fd_, out, length, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            // 0 means the file ended early, which counts as a failure just as an error does.
            if (n <= 0) return false;
            out += n;
            offset += static_cast<std::uint64_t>(n);
            length -= static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

// Compares by subtraction because offset + length could wrap. With size 100, offset 90 and length
// 10 fit, length 11 does not.
bool Fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && size - offset >= length;
}

// The resource section's header; ERROR_SUCCESS with sh_size 0 when the image
// has none.
DWORD FindResourceSection(const ReadOnlyFile& file, std::uint64_t size, Elf64_Shdr* found) {
    *found = Elf64_Shdr{};
    Elf64_Ehdr header;
    // The table is read as an array of Elf64_Shdr, so its entry size must match exactly. The index
    // test also refuses an image with no sections, and so guards the lookup of the name table
    // below.
    if (!file.ReadAt(0, &header, sizeof header) || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum ||
        !Fits(header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), size))
        return ERROR_BAD_FORMAT;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!file.ReadAt(header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return ERROR_BAD_FORMAT;
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    // The cap of 16 MiB bounds the allocation for the names.
    if (!Fits(names.sh_offset, names.sh_size, size) || names.sh_size > (1u << 24)) return ERROR_BAD_FORMAT;
    // One byte more than the table, so that strcmp stops at a zero even when the last name lacks
    // its own.
    std::vector<char> nameTable(names.sh_size + 1, '\0');
    if (!file.ReadAt(names.sh_offset, nameTable.data(), names.sh_size)) return ERROR_BAD_FORMAT;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_name >= names.sh_size || std::strcmp(nameTable.data() + section.sh_name, kResourceSection) != 0)
            continue;
        // The first section with the right name decides; an unfit one is an error and the search
        // does not go on.
        if (section.sh_type != SHT_PROGBITS || !Fits(section.sh_offset, section.sh_size, size))
            return ERROR_BAD_FORMAT;
        *found = section;
        return ERROR_SUCCESS;
    }
    return ERROR_SUCCESS;
}

// Reads errno, so it must run right after the failed open, before another call can change it.
DWORD OpenError() { return errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED; }

}  // namespace

ModuleBytes::~ModuleBytes() { Unmap(); }

// The source gives up its mapping, so that only one object unmaps it.
ModuleBytes::ModuleBytes(ModuleBytes&& other) noexcept
    : mapped_(std::exchange(other.mapped_, nullptr)),
      mappedSize_(std::exchange(other.mappedSize_, 0)),
      copy_(std::move(other.copy_)) {}

ModuleBytes& ModuleBytes::operator=(ModuleBytes&& other) noexcept {
    if (this != &other) {
        // The old mapping has to go before its address is overwritten, or it could no longer be
        // unmapped.
        Unmap();
        mapped_ = std::exchange(other.mapped_, nullptr);
        mappedSize_ = std::exchange(other.mappedSize_, 0);
        copy_ = std::move(other.copy_);
    }
    return *this;
}

bool ModuleBytes::Map(int fd, std::size_t size) {
    Unmap();
    copy_.clear();
    // mmap refuses a length of 0; an empty file is simply left without a mapping.
    if (size == 0) return true;
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) return false;
    // Resources are read here and there: without the hint the kernel maps the
    // pages around each one read, and the whole file counts as the program's.
    ::madvise(view, size, MADV_RANDOM);
    // The mapping stays valid after the caller closes the descriptor, which ReadModuleResources
    // relies on.
    mapped_ = static_cast<std::uint8_t*>(view);
    mappedSize_ = size;
    return true;
}

// The reference stays good for filling the copy, but a later Map clears what it holds.
std::vector<std::uint8_t>& ModuleBytes::Owned() {
    Unmap();
    return copy_;
}

// Resetting both fields makes a second call harmless.
void ModuleBytes::Unmap() {
    if (mapped_) ::munmap(mapped_, mappedSize_);
    mapped_ = nullptr;
    mappedSize_ = 0;
}

DWORD ReadModuleResources(const std::string& path, FileKind* kind, ModuleBytes* bytes) {
    *kind = FileKind::kOther;
    bytes->Owned().clear();
    ReadOnlyFile file(path);
    if (!file.IsOpen()) return OpenError();
    const std::uint64_t size = file.Size();
    // Opening a directory for reading succeeds, so the kind of file needs its own test.
    if (!file.IsRegular()) return ERROR_FILE_NOT_FOUND;
    std::uint8_t start[sizeof kMagic] = {};
    // A file shorter than the magic is no error, just kOther with no bytes.
    if (size < sizeof start || !file.ReadAt(0, start, sizeof start)) return ERROR_SUCCESS;
    if (StartsWithMagic(start, sizeof start)) {
        *kind = FileKind::kContainer;
        return bytes->Map(file.Descriptor(), static_cast<std::size_t>(size)) ? ERROR_SUCCESS : ERROR_BAD_FORMAT;
    }
    if (std::memcmp(start, ELFMAG, SELFMAG) != 0) return ERROR_SUCCESS;
    *kind = FileKind::kElf;
    Elf64_Shdr section;
    const DWORD found = FindResourceSection(file, size, &section);
    if (found != ERROR_SUCCESS) return found;
    std::vector<std::uint8_t>& copy = bytes->Owned();
    // FindResourceSection has checked the size against the file, so it bounds this allocation.
    // With size 0 ReadAt succeeds without reading.
    copy.resize(section.sh_size);
    return file.ReadAt(section.sh_offset, copy.data(), copy.size()) ? ERROR_SUCCESS : ERROR_BAD_FORMAT;
}

DWORD LocateResourceSection(const std::string& path, std::uint64_t* address, std::uint64_t* length) {
    *address = 0;
    *length = 0;
    ReadOnlyFile file(path);
    if (!file.IsOpen()) return OpenError();
    Elf64_Shdr section;
    const DWORD found = FindResourceSection(file, file.Size(), &section);
    if (found != ERROR_SUCCESS) return found;
    *address = section.sh_addr;
    *length = section.sh_size;
    return ERROR_SUCCESS;
}

}  // namespace qv::resource
