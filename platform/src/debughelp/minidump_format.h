// The standard minidump file format: header, stream directory and the
// streams this layer writes. Layouts are the documented ones, packed to 4
// bytes as the format has them; sizes are checked below.
#pragma once

#include <cstdint>

#include "win/errhandlingapi.h"

namespace qv::minidump {

using RVA = std::uint32_t;

// Stored little-endian, the bytes 4D 44 4D 50 spell the tag in reading order at the start of the
// file.
inline constexpr std::uint32_t kSignature = 0x504D444D;  // "MDMP"
inline constexpr std::uint32_t kVersion = 0xA793;

// Readers find a stream by these numbers in Directory::StreamType, so the values are part of the
// format and must not be renumbered.
enum StreamType : std::uint32_t {
    kThreadListStream = 3,
    kModuleListStream = 4,
    kMemoryListStream = 5,
    kExceptionStream = 6,
    kSystemInfoStream = 7,
    kHandleDataStream = 12,
    kUnloadedModuleListStream = 14,
    kMiscInfoStream = 15,
    kMemoryInfoListStream = 16,
    kThreadInfoListStream = 17,
};

#pragma pack(push, 4)

// Points at data elsewhere in the file: Rva counts bytes from the file's start, not from the
// stream. The default of size 0 and offset 0 stands for no data.
struct LocationDescriptor {
    std::uint32_t DataSize = 0;
    RVA Rva = 0;
};

// StreamDirectoryRva leads to an array of NumberOfStreams Directory entries, so both must be known
// before the header is complete.
struct Header {
    std::uint32_t Signature = 0;
    std::uint32_t Version = 0;
    std::uint32_t NumberOfStreams = 0;
    RVA StreamDirectoryRva = 0;
    std::uint32_t CheckSum = 0;
    std::uint32_t TimeDateStamp = 0;
    std::uint64_t Flags = 0;
};

struct Directory {
    std::uint32_t StreamType = 0;
    LocationDescriptor Location;
};

// Ties a range of process memory to its copy: the start is an address in the process, while Memory
// locates the bytes in the file.
struct MemoryDescriptor {
    std::uint64_t StartOfMemoryRange = 0;
    LocationDescriptor Memory;
};

// Stack and ThreadContext refer to data stored outside this entry, so the thread array keeps a
// fixed stride of 48 bytes.
struct Thread {
    std::uint32_t ThreadId = 0;
    std::uint32_t SuspendCount = 0;
    std::uint32_t PriorityClass = 0;
    std::uint32_t Priority = 0;
    std::uint64_t Teb = 0;
    MemoryDescriptor Stack;
    LocationDescriptor ThreadContext;
};

struct FixedFileInfo {
    std::uint32_t words[13] = {};
};

// The packing matters here: the fields up to MiscRecord end at offset 92, and natural alignment
// would move Reserved0 to 96 and make the entry 112 bytes instead of 108.
struct Module {
    std::uint64_t BaseOfImage = 0;
    std::uint32_t SizeOfImage = 0;
    std::uint32_t CheckSum = 0;
    std::uint32_t TimeDateStamp = 0;
    RVA ModuleNameRva = 0;
    FixedFileInfo VersionInfo;
    LocationDescriptor CvRecord;
    LocationDescriptor MiscRecord;
    std::uint64_t Reserved0 = 0;
    std::uint64_t Reserved1 = 0;
};

// The nested ExceptionRecord field is a process address, not a file offset. unusedAlignment puts
// the parameter array at offset 32 whatever the packing.
struct ExceptionRecord {
    std::uint32_t ExceptionCode = 0;
    std::uint32_t ExceptionFlags = 0;
    std::uint64_t ExceptionRecord = 0;
    std::uint64_t ExceptionAddress = 0;
    std::uint32_t NumberParameters = 0;
    std::uint32_t unusedAlignment = 0;
    std::uint64_t ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS] = {};
};

// 8 bytes of id and padding, 152 of exception and 8 of location make the 168 checked below.
struct ExceptionStream {
    std::uint32_t ThreadId = 0;
    std::uint32_t alignment = 0;
    ExceptionRecord Exception;
    LocationDescriptor ThreadContext;
};

// The fields from VendorId on are the x86 form of the processor data; other architectures use
// those 24 bytes differently.
struct SystemInfo {
    std::uint16_t ProcessorArchitecture = 0;
    std::uint16_t ProcessorLevel = 0;
    std::uint16_t ProcessorRevision = 0;
    std::uint8_t NumberOfProcessors = 0;
    std::uint8_t ProductType = 0;
    std::uint32_t MajorVersion = 0;
    std::uint32_t MinorVersion = 0;
    std::uint32_t BuildNumber = 0;
    std::uint32_t PlatformId = 0;
    RVA CSDVersionRva = 0;
    std::uint16_t SuiteMask = 0;
    std::uint16_t Reserved2 = 0;
    std::uint32_t VendorId[3] = {};
    std::uint32_t VersionInformation = 0;
    std::uint32_t FeatureInformation = 0;
    std::uint32_t AMDExtendedCpuFeatures = 0;
};

// SizeOfInfo tells a reader how far the structure reaches, and Flags1 which of its fields hold
// real values. A zero field without its flag means unknown, not zero.
struct MiscInfo {
    std::uint32_t SizeOfInfo = sizeof(MiscInfo);
    std::uint32_t Flags1 = 0;
    std::uint32_t ProcessId = 0;
    std::uint32_t ProcessCreateTime = 0;
    std::uint32_t ProcessUserTime = 0;
    std::uint32_t ProcessKernelTime = 0;
};
// Bits for Flags1: the first vouches for ProcessId, the second for the three time fields together.
// Both set gives 0x3.
inline constexpr std::uint32_t kMiscProcessId = 0x1;
inline constexpr std::uint32_t kMiscProcessTimes = 0x2;

// The descriptors follow this header directly. SizeOfDescriptor starts at 0 and has to be set to
// the size of the entry type written, 32 for HandleDescriptor, because readers step by it.
struct HandleDataHeader {
    std::uint32_t SizeOfHeader = sizeof(HandleDataHeader);
    std::uint32_t SizeOfDescriptor = 0;
    std::uint32_t NumberOfDescriptors = 0;
    std::uint32_t Reserved = 0;
};

// Both names are file offsets of strings stored elsewhere, with 0 for no name.
struct HandleDescriptor {
    std::uint64_t Handle = 0;
    RVA TypeNameRva = 0;
    RVA ObjectNameRva = 0;
    std::uint32_t Attributes = 0;
    std::uint32_t GrantedAccess = 0;
    std::uint32_t HandleCount = 0;
    std::uint32_t PointerCount = 0;
};

struct UnloadedModuleListHeader {
    std::uint32_t SizeOfHeader = sizeof(UnloadedModuleListHeader);
    // No entry type is declared here, so the format's entry size is given as a number.
    std::uint32_t SizeOfEntry = 24;
    std::uint32_t NumberOfEntries = 0;
};

// Unlike the other list headers here, this one counts in 64 bits, which brings it to 16 bytes.
struct MemoryInfoListHeader {
    std::uint32_t SizeOfHeader = sizeof(MemoryInfoListHeader);
    std::uint32_t SizeOfEntry = 0;
    std::uint64_t NumberOfEntries = 0;
};

// One region of the address space with uniform attributes. State, Protect and Type take the kMem
// and kPage values below.
struct MemoryInfo {
    std::uint64_t BaseAddress = 0;
    std::uint64_t AllocationBase = 0;
    std::uint32_t AllocationProtect = 0;
    std::uint32_t alignment1 = 0;
    std::uint64_t RegionSize = 0;
    std::uint32_t State = 0;
    std::uint32_t Protect = 0;
    std::uint32_t Type = 0;
    std::uint32_t alignment2 = 0;
};

struct ThreadInfoListHeader {
    std::uint32_t SizeOfHeader = sizeof(ThreadInfoListHeader);
    std::uint32_t SizeOfEntry = 0;
    std::uint32_t NumberOfEntries = 0;
};

// Extra facts about a thread, matched to its Thread entry by ThreadId rather than by position.
struct ThreadInfo {
    std::uint32_t ThreadId = 0;
    std::uint32_t DumpFlags = 0;
    std::uint32_t DumpError = 0;
    std::uint32_t ExitStatus = 0;
    std::uint64_t CreateTime = 0;
    std::uint64_t ExitTime = 0;
    std::uint64_t KernelTime = 0;
    std::uint64_t UserTime = 0;
    std::uint64_t StartAddress = 0;
    std::uint64_t Affinity = 0;
};

#pragma pack(pop)

// A changed field or lost packing stops the build here instead of producing dumps that readers
// misparse.
static_assert(sizeof(Header) == 32);
static_assert(sizeof(Directory) == 12);
static_assert(sizeof(MemoryDescriptor) == 16);
static_assert(sizeof(Thread) == 48);
static_assert(sizeof(Module) == 108);
static_assert(sizeof(ExceptionStream) == 168);
static_assert(sizeof(SystemInfo) == 56);
static_assert(sizeof(MiscInfo) == 24);
static_assert(sizeof(HandleDescriptor) == 32);
static_assert(sizeof(MemoryInfoListHeader) == 16);
static_assert(sizeof(MemoryInfo) == 48);
static_assert(sizeof(ThreadInfoListHeader) == 12);
static_assert(sizeof(ThreadInfo) == 64);

// Processor architecture and platform values of the system-information stream.
inline constexpr std::uint16_t kProcessorArchitectureAmd64 = 9;
inline constexpr std::uint32_t kPlatformWin32Nt = 2;
inline constexpr std::uint32_t kPlatformLinux = 0x8201;

// Memory-information values.
inline constexpr std::uint32_t kMemCommit = 0x1000;
// The kind of backing for MemoryInfo::Type; a region has one of these three.
inline constexpr std::uint32_t kMemPrivate = 0x20000;
inline constexpr std::uint32_t kMemMapped = 0x40000;
inline constexpr std::uint32_t kMemImage = 0x1000000;
// Each accessible protection is one value of its own, not a sum of rights: readable and executable
// memory is 0x20, not 0x02 | 0x10.
inline constexpr std::uint32_t kPageNoAccess = 0x01;
inline constexpr std::uint32_t kPageReadOnly = 0x02;
inline constexpr std::uint32_t kPageReadWrite = 0x04;
inline constexpr std::uint32_t kPageWriteCopy = 0x08;
inline constexpr std::uint32_t kPageExecute = 0x10;
inline constexpr std::uint32_t kPageExecuteRead = 0x20;
inline constexpr std::uint32_t kPageExecuteReadWrite = 0x40;

}  // namespace qv::minidump
