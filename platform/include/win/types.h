// Basic types, status codes and the per-thread last error of the platform layer.
// The shapes follow what the system's code expects of Windows; values are the
// documented Windows values so that logged codes read the same.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using INT = std::int32_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using UCHAR = std::uint8_t;
using CHAR = char;
using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using DWORD_PTR = std::uintptr_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using SIZE_T = std::size_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HRESULT = std::int32_t;
using ATOM = std::uint16_t;

using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;
using LPBOOL = BOOL*;

// A kernel handle: an opaque value handed out by the layer's handle table.
using HANDLE = void*;
using PHANDLE = HANDLE*;
using HMODULE = struct HINSTANCE__*;
using HINSTANCE = HMODULE;
using HKEY = struct HKEY__*;
using PHKEY = HKEY*;

// BOOL is a 32-bit integer, so a call may answer true with a value other than 1. Test results
// against FALSE or for non-zero, not against TRUE.
#define TRUE 1
#define FALSE 0
#define CONST const
#define WINAPI
#define CALLBACK
#define APIENTRY

// A constant of its own, distinct from null: a null check does not catch it.
// CreateToolhelp32Snapshot reports failure with this value. It is an inline const, not constexpr,
// because a reinterpret_cast is not allowed in a constant expression.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
constexpr DWORD INFINITE = 0xFFFFFFFF;
// Counts the terminator, unlike MAX_COMPUTERNAME_LENGTH and UNLEN: a WCHAR[MAX_PATH] holds at most
// 259 characters of text.
constexpr DWORD MAX_PATH = 260;

// --- HRESULT ---------------------------------------------------------------

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
// Only the sign bit decides, so a positive status such as S_FALSE is a success.
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// The parts are or-ed in without masks, so sev must be 0 or 1 and code must fit 16 bits, or they
// spill into their neighbours. MAKE_HRESULT(1, 7, 5) gives 0x80070005, which is E_ACCESSDENIED.
constexpr HRESULT MAKE_HRESULT(DWORD sev, DWORD fac, DWORD code) {
    return static_cast<HRESULT>((sev << 31) | (fac << 16) | code);
}
constexpr HRESULT HRESULT_FROM_WIN32(DWORD err) {
    // Zero stays S_OK, and a value with the top bit set is taken as an HRESULT already and passes
    // unchanged, so converting twice does no harm. Other codes keep their low 16 bits and gain
    // facility 7 and the failure bit: 87 (0x57) becomes 0x80070057, equal to E_INVALIDARG.
    return static_cast<LONG>(err) <= 0 ? static_cast<HRESULT>(err)
                                       : static_cast<HRESULT>((err & 0x0000FFFF) | (7u << 16) | 0x80000000u);
}
// Undoes HRESULT_FROM_WIN32 for codes up to 0xFFFF: E_ACCESSDENIED gives 5. The facility is
// dropped, so for a status outside facility 7 the answer is no Win32 code: E_FAIL gives 0x4005.
constexpr DWORD HRESULT_CODE(HRESULT hr) { return static_cast<DWORD>(hr) & 0xFFFF; }

constexpr HRESULT S_OK = 0;
// A success that is not zero: comparing with S_OK would take it for a failure, SUCCEEDED does not.
constexpr HRESULT S_FALSE = 1;
// The literal is unsigned and too large for a LONG; the cast makes it the negative number that
// FAILED looks for.
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
// The HRESULT form of ERROR_OUTOFMEMORY (14), not of ERROR_NOT_ENOUGH_MEMORY (8), which converts
// to 0x80070008.
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);

// --- Win32 error codes (GetLastError) --------------------------------------

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
// The normal end of a Process32NextW walk; any other code there means the walk broke off.
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BROKEN_PIPE = 109;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
// The code for a short buffer depends on the call: GetUserNameW gives this one, GetComputerNameW
// ERROR_BUFFER_OVERFLOW and GetComputerNameExW ERROR_MORE_DATA. A loop that grows its buffer must
// test for the right one.
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_MORE_DATA = 234;
// A wait's return value, numerically different from the error code ERROR_TIMEOUT (1460).
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD ERROR_TOO_MANY_POSTS = 298;
constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_BADDB = 1009;
constexpr DWORD ERROR_BADKEY = 1010;
constexpr DWORD ERROR_CANTOPEN = 1011;
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr DWORD ERROR_SERVICE_DISABLED = 1058;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr DWORD ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_INVALID_STATE = 5023;

// --- Access rights shared by every kind of object ---------------------------
// (SYNCHRONIZE and STANDARD_RIGHTS_REQUIRED come with win/kernel.h.)

constexpr DWORD DELETE = 0x00010000;
constexpr DWORD READ_CONTROL = 0x00020000;
constexpr DWORD WRITE_DAC = 0x00040000;
constexpr DWORD WRITE_OWNER = 0x00080000;
// The read, write and execute names share one bit, so a mask cannot tell which of them was asked
// for.
constexpr DWORD STANDARD_RIGHTS_READ = READ_CONTROL;
constexpr DWORD STANDARD_RIGHTS_WRITE = READ_CONTROL;
constexpr DWORD STANDARD_RIGHTS_EXECUTE = READ_CONTROL;
// Bits 16 to 20: the four rights above plus 0x00100000, which is SYNCHRONIZE.
constexpr DWORD STANDARD_RIGHTS_ALL = 0x001F0000;
constexpr DWORD MAXIMUM_ALLOWED = 0x02000000;
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD GENERIC_EXECUTE = 0x20000000;
constexpr DWORD GENERIC_ALL = 0x10000000;

// --- Waits ------------------------------------------------------------------

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
// The base for waits on several objects: the index of the abandoned one is added to it, as it is
// to WAIT_OBJECT_0 for a signalled one.
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
// The same bits as INFINITE, but this is a result and that a timeout argument.
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
// With indexes 0 to 63, signalled results end at 0x3F and abandoned ones run from 0x80 to 0xBF, so
// the two ranges never meet.
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// --- Structures -------------------------------------------------------------

struct GUID {
    DWORD Data1 = 0;
    WORD Data2 = 0;
    WORD Data3 = 0;
    BYTE Data4[8] = {};
};
// 4 + 2 + 2 + 8 bytes, with no padding. Reordering or widening a field stops the build here.
static_assert(sizeof(GUID) == 16, "GUID keeps the Windows byte layout");
inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    // Element by element, because == on two built-in arrays would compare their addresses.
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
using IID = GUID;
using CLSID = GUID;
using UUID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
inline constexpr GUID GUID_NULL{};

// The day of the week comes before the day of the month, which matters when initialising by
// position. The default has month 0 and day 0, so it is no valid date.
struct SYSTEMTIME {
    WORD wYear = 0;
    WORD wMonth = 0;
    WORD wDayOfWeek = 0;
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};

// Two 32-bit halves, so the structure is only 4-byte aligned. To join them, widen the high half to
// 64 bits before shifting it by 32.
struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

// Has no default values, unlike the structures around it, so set it before reading. On a
// little-endian machine a QuadPart of 0x100000005 shows as HighPart 1 and LowPart 5; the sign
// lives in HighPart.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

struct POINT {
    LONG x = 0;
    LONG y = 0;
};
struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};
struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

struct SECURITY_ATTRIBUTES {
    // Filled in by default, so a default-made object already carries its size and asks for no
    // handle inheritance.
    DWORD nLength = sizeof(SECURITY_ATTRIBUTES);
    LPVOID lpSecurityDescriptor = nullptr;
    BOOL bInheritHandle = FALSE;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
// Takes bits 16 to 31 and ignores higher ones: 0x12345678 gives 0x1234. The result is unsigned, so
// GET_Y_LPARAM casts it to short to recover negative coordinates.
constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// The high word is widened first; as a WORD it would be promoted to a signed int, and 0x8000
// shifted by 16 would not fit.
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }
constexpr BYTE LOBYTE(DWORD_PTR v) { return static_cast<BYTE>(v & 0xFF); }
// The second-lowest byte, not the topmost: 0x12345678 gives 0x56.
constexpr BYTE HIBYTE(DWORD_PTR v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) { return static_cast<WORD>(lo | (hi << 8)); }

// --- Last error, per thread ---------------------------------------------------

DWORD GetLastError();
// Touches only the calling thread's value. Read GetLastError right after the failing call, before
// another call can replace it.
void SetLastError(DWORD error);

// --- Error codes of the registry and machine names ---------------------------

constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
constexpr DWORD ERROR_DATA_NOT_ACCEPTED = 592;
constexpr DWORD ERROR_NOACCESS = 998;
constexpr DWORD ERROR_UNSUPPORTED_TYPE = 1630;

// --- Constants appended by the kernel area -------------------------------------
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;

// --- Constants appended by the window system ---------------------------------
constexpr DWORD ERROR_INVALID_ACCEL_HANDLE = 1403;
constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_WINDOW_OF_OTHER_THREAD = 1408;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_INVALID_INDEX = 1413;
constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;

// --- Constants appended by the process area --------------------------------------
constexpr DWORD ERROR_BAD_LENGTH = 24;

// --- Resource and memory handles -----------------------------------------------

using HGLOBAL = HANDLE;
using HRSRC = struct HRSRC__*;

// --- Error codes of modules and resources ------------------------------------------

constexpr DWORD ERROR_BAD_FORMAT = 11;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_NO_ASSOCIATION = 1155;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// --- Constants appended by the drawing area ------------------------------------
constexpr DWORD ERROR_NOT_LOCKED = 158;
