// Files and folders. Paths are POSIX paths held in UTF-16; every call also
// takes `\` as a separator (each one becomes `/`), so a path built the Windows
// way from a folder the layer handed out ("/root/ProgramData\Quorvel\Logs\")
// names the same file. A leading `\` keeps the path rooted ("\tmp\x" is
// "/tmp/x"); drive letters mean nothing here ("C:\x" is the relative path
// "C:/x"). A leading "\\?\" is dropped.
//
// Share modes of CreateFileW are enforced between every open on the machine,
// in this process and in others (see docs/platform-files.md), so a file opened
// without sharing refuses a second open with ERROR_SHARING_VIOLATION.
//
// Every call is thread-safe and reports failures through GetLastError with
// Windows error codes.
#pragma once

#include "win/types.h"

// --- Access, sharing, disposition -------------------------------------------

constexpr DWORD FILE_READ_DATA = 0x0001;
constexpr DWORD FILE_LIST_DIRECTORY = 0x0001;
constexpr DWORD FILE_WRITE_DATA = 0x0002;
constexpr DWORD FILE_APPEND_DATA = 0x0004;
constexpr DWORD FILE_READ_EA = 0x0008;
constexpr DWORD FILE_WRITE_EA = 0x0010;
constexpr DWORD FILE_EXECUTE = 0x0020;
constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;
constexpr DWORD FILE_WRITE_ATTRIBUTES = 0x0100;
// The standard rights and SYNCHRONIZE (0x00100000) are folded in as numbers,
// so this header does not need the kernel's.
constexpr DWORD FILE_ALL_ACCESS = 0x001F01FF;
constexpr DWORD FILE_GENERIC_READ = 0x00120089;
constexpr DWORD FILE_GENERIC_WRITE = 0x00120116;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

// --- Attributes and flags ------------------------------------------------------

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Accepted by CreateFileW; only BACKUP_SEMANTICS (opening a folder) and
// WRITE_THROUGH (synchronous writes) change anything here.
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
constexpr DWORD FILE_FLAG_POSIX_SEMANTICS = 0x01000000;
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;

// --- Positions and sizes -------------------------------------------------------

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

// Overlapped I/O is not offered: a non-null OVERLAPPED fails the call with
// ERROR_NOT_SUPPORTED.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;
using PLARGE_INTEGER = LARGE_INTEGER*;
using PLONG = LONG*;

// --- Handles -------------------------------------------------------------------

// Returns INVALID_HANDLE_VALUE on failure. CREATE_ALWAYS and OPEN_ALWAYS set
// ERROR_ALREADY_EXISTS when the file was there (and 0 otherwise). Opening for
// writing, or replacing, a read-only file fails with ERROR_ACCESS_DENIED; so
// does opening a folder without FILE_FLAG_BACKUP_SEMANTICS. An open that the
// share modes refuse fails with ERROR_SHARING_VIOLATION and changes nothing
// (no truncation). FILE_APPEND_DATA without FILE_WRITE_DATA writes at the end.
// Security attributes and the template file are ignored.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);

// At the end of the file ReadFile succeeds with 0 bytes read. The counts may
// be null. Thread-safe per handle as the POSIX calls underneath are.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped);

// SetFilePointer returns the new position's low part (and its high part
// through distanceHigh when given); INVALID_SET_FILE_POINTER with a last
// error other than NO_ERROR on failure, so the last error is cleared on
// success. A position before the start gives ERROR_NEGATIVE_SEEK.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod);

// INVALID_FILE_SIZE on failure (last error set; cleared on success).
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);

// Both need a handle opened for writing (ERROR_ACCESS_DENIED otherwise).
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);

// Closes a file and ends its share (declared again here for callers of this
// header; it closes any handle of the layer).
BOOL CloseHandle(HANDLE handle);

// --- Whole files ---------------------------------------------------------------

// Fails with ERROR_ACCESS_DENIED for a read-only file or a folder, and with
// ERROR_SHARING_VIOLATION while any open of the file lacks FILE_SHARE_DELETE.
BOOL DeleteFileW(LPCWSTR fileName);

// Copies contents, the read-only attribute and the last-write time. The
// source is opened for reading sharing only reads; the target for writing
// without sharing, so either in use fails with ERROR_SHARING_VIOLATION.
// failIfExists: an existing target fails with ERROR_FILE_EXISTS. A read-only
// target fails with ERROR_ACCESS_DENIED.
BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists);

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

// Renames a file or folder. An existing target fails with
// ERROR_ALREADY_EXISTS unless MOVEFILE_REPLACE_EXISTING (files only; a
// read-only or in-use target gives ERROR_ACCESS_DENIED). A source open without
// FILE_SHARE_DELETE gives ERROR_SHARING_VIOLATION. Across file systems a file
// is copied and deleted only with MOVEFILE_COPY_ALLOWED, else
// ERROR_NOT_SAME_DEVICE. MOVEFILE_DELAY_UNTIL_REBOOT is not offered
// (ERROR_INVALID_PARAMETER).
BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);
// MoveFileExW with MOVEFILE_COPY_ALLOWED.
BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName);

// --- Attributes ----------------------------------------------------------------

// READONLY is the owner's write permission bit of a file (clear = read-only),
// so other tools see it too; the layer enforces it itself, even for root.
// Folders never report READONLY and SetFileAttributesW ignores it for them.
// HIDDEN is reported for names beginning with "."; HIDDEN, SYSTEM and ARCHIVE
// set explicitly are kept in the extended attribute "user.qv.attributes"
// (ERROR_NOT_SUPPORTED where the file system has none). A file without any
// attribute reports FILE_ATTRIBUTE_NORMAL.
DWORD GetFileAttributesW(LPCWSTR fileName);
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes);

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0, GetFileExMaxInfoLevel };

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
};

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel, LPVOID information);

// --- Folders -------------------------------------------------------------------

// ERROR_ALREADY_EXISTS when anything of that name exists, ERROR_PATH_NOT_FOUND
// when the parent is missing. Security attributes are ignored.
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security);
// ERROR_DIR_NOT_EMPTY, ERROR_DIRECTORY for a file.
BOOL RemoveDirectoryW(LPCWSTR pathName);

// Buffer calls below follow the Windows rule: on success the number of units
// copied without the terminator; when the buffer is too small the size needed
// including the terminator (nothing copied); 0 on failure.

// TMPDIR or "/tmp", with a trailing "/".
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);
DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR pathName);

// Makes the path absolute against the current folder and resolves "." and
// ".." by text (no file system access), in POSIX form with "/". filePart,
// when given, points at the last component in buffer (null when the path
// ends with a separator).
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);

// --- Search ----------------------------------------------------------------------

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    DWORD dwReserved0 = 0;
    DWORD dwReserved1 = 0;
    WCHAR cFileName[MAX_PATH] = {};
    WCHAR cAlternateFileName[14] = {};
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

// The last component of the pattern may hold the wildcards "*" (any run of
// characters) and "?" (one character, or none at the end of the name or
// before a "."); a "." followed only by wildcards also matches the end of a
// name, so "*.*" and "name.*" match names without a dot. Matching ignores
// case (qv::CompareNoCase), literal names included. "." and ".." are listed
// as on Windows. Entries come sorted by name ignoring case, so every search
// is deterministic; the folder is read once, at FindFirstFileW.
// Errors: ERROR_PATH_NOT_FOUND (no such folder), ERROR_FILE_NOT_FOUND
// (nothing matches), ERROR_NO_MORE_FILES from FindNextFileW at the end.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);
BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData);
BOOL FindClose(HANDLE findFile);
