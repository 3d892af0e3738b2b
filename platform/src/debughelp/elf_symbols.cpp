/*
 * Finds the symbol around an address by mapping the module's file and walking its section headers,
 * without allocating. The runtime address is first turned into the file's own address space using
 * the first loadable segment, then compared with the full symbol table and, if that has no match,
 * with the dynamic one. Offsets and counts come from the file, so they go through the mapping's
 * bounds checks before anything is read.
 */
#include "elf_symbols.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "safe_text.h"

namespace qv::dbghelp {
namespace {

class MappedFile {
public:
    // Any failure leaves data_ null and size_ zero, which makes At return null, so the caller
    // needs no separate check that the file opened. The descriptor can be closed at once because a
    // mapping outlives it.
    explicit MappedFile(const char* path) {
        int fd;
        do {
            fd = ::open(path, O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return;
        struct stat status {};
        if (::fstat(fd, &status) == 0 && status.st_size > 0) {
            void* data = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                data_ = static_cast<const unsigned char*>(data);
                size_ = static_cast<std::size_t>(status.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    template <class T>
    const T* At(std::uint64_t offset, std::uint64_t count = 1) const {
        // Dividing the remaining bytes avoids the overflow that offset + count * sizeof(T) could
        // have. In a 100-byte file, one 56-byte program header at offset 64 fails: 36 / 56 is 0,
        // less than the count of 1.
        if (!data_ || offset > size_ || count > (size_ - offset) / sizeof(T)) return nullptr;
        return reinterpret_cast<const T*>(data_ + offset);
    }
    // True when a zero byte ends the text before the mapping does, so reading it as a C string
    // stays in bounds.
    bool HasText(std::uint64_t offset) const {
        for (std::uint64_t i = offset; i < size_; ++i)
            if (data_[i] == 0) return true;
        return false;
    }

private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Both pointers lead into the mapping and are valid only while the MappedFile exists.
struct Best {
    const Elf64_Sym* symbol = nullptr;
    const Elf64_Shdr* strings = nullptr;
};

void SearchTable(const MappedFile& file, const Elf64_Shdr* sections, std::uint16_t sectionCount, std::uint32_t type,
                 std::uint64_t fileAddress, Best& best) {
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        const Elf64_Shdr& table = sections[i];
        // The entry size must match for the table to be indexed as an array, and sh_link is
        // checked here because it later indexes sections to reach the names.
        if (table.sh_type != type || table.sh_entsize != sizeof(Elf64_Sym) || table.sh_link >= sectionCount) continue;
        const std::uint64_t count = table.sh_size / sizeof(Elf64_Sym);
        const Elf64_Sym* symbols = file.At<Elf64_Sym>(table.sh_offset, count);
        if (!symbols) continue;
        for (std::uint64_t k = 0; k < count; ++k) {
            const Elf64_Sym& symbol = symbols[k];
            const unsigned kind = ELF64_ST_TYPE(symbol.st_info);
            // Undefined symbols are imports that live in another module; those without a name
            // could not be reported.
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_value == 0 || symbol.st_name == 0) continue;
            if (kind != STT_FUNC && kind != STT_NOTYPE && kind != STT_OBJECT && kind != STT_GNU_IFUNC) continue;
            if (fileAddress < symbol.st_value) continue;
            // The end is exclusive. A symbol of size 0 counts as one byte long, so it matches its
            // exact start address only.
            const bool inside = fileAddress < symbol.st_value + (symbol.st_size ? symbol.st_size : 1);
            // Prefer a symbol that holds the address; else the nearest sized
            // symbol below is no answer.
            if (!inside) continue;
            // The innermost symbol wins: for 0x1048, one at 0x1040 of size 0x10 beats one at
            // 0x1000 of size 0x100. At equal starts a function replaces what was found before.
            if (!best.symbol || symbol.st_value > best.symbol->st_value ||
                (symbol.st_value == best.symbol->st_value && kind == STT_FUNC)) {
                best.symbol = &symbol;
                best.strings = &sections[table.sh_link];
            }
        }
    }
}

}  // namespace

bool FindElfSymbol(const char* path, std::uintptr_t base, std::uintptr_t address, char* name, std::size_t capacity,
                   ElfSymbol& found) {
    MappedFile file(path);
    const Elf64_Ehdr* header = file.At<Elf64_Ehdr>(0);
    if (!header || header->e_ident[EI_MAG0] != ELFMAG0 || header->e_ident[EI_MAG1] != ELFMAG1 ||
        header->e_ident[EI_MAG2] != ELFMAG2 || header->e_ident[EI_MAG3] != ELFMAG3 ||
        header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_shentsize != sizeof(Elf64_Shdr))
        return false;
    const Elf64_Phdr* programHeaders = file.At<Elf64_Phdr>(header->e_phoff, header->e_phnum);
    const Elf64_Shdr* sections = file.At<Elf64_Shdr>(header->e_shoff, header->e_shnum);
    if (!programHeaders || !sections) return false;
    // The first loaded segment starts the module's first mapping.
    std::uint64_t firstLoad = 0;
    bool haveLoad = false;
    for (std::uint16_t i = 0; i < header->e_phnum; ++i) {
        if (programHeaders[i].p_type != PT_LOAD) continue;
        firstLoad = programHeaders[i].p_vaddr - programHeaders[i].p_offset;
        haveLoad = true;
        break;
    }
    if (!haveLoad) return false;
    // The bias is the distance between file and process addresses. With firstLoad 0 and base
    // 0x555555554000, address 0x555555555139 becomes file address 0x1139.
    const std::uint64_t bias = base - (firstLoad & ~std::uint64_t{0xFFF});
    const std::uint64_t fileAddress = address - bias;

    Best best;
    SearchTable(file, sections, header->e_shnum, SHT_SYMTAB, fileAddress, best);
    // A stripped file usually keeps only its dynamic symbols.
    if (!best.symbol) SearchTable(file, sections, header->e_shnum, SHT_DYNSYM, fileAddress, best);
    if (!best.symbol) return false;
    const std::uint64_t nameOffset = best.strings->sh_offset + best.symbol->st_name;
    // The name must start inside its string table and end inside the mapping before it is copied.
    // name and found are written only after this last check, so a false return leaves them
    // untouched.
    if (best.symbol->st_name >= best.strings->sh_size || !file.HasText(nameOffset)) return false;
    CopyCut(name, capacity, file.At<char>(nameOffset));
    found.address = static_cast<std::uintptr_t>(best.symbol->st_value + bias);
    found.size = best.symbol->st_size;
    return true;
}

}  // namespace qv::dbghelp
