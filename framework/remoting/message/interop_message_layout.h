// Byte layout of an interop message image: what travels between the
// deliverables and the service. All integers little-endian, all strings
// UTF-16LE zero-terminated inside a fixed field whose rest is zero.
#pragma once

#include "win/types.h"

// Header, then payload, then three zero bytes counted in the total size.
inline constexpr DWORD QVIM_HEADER_SIZE = 1344;
inline constexpr DWORD QVIM_TRAILER_SIZE = 3;
inline constexpr DWORD QVIM_OVERHEAD = QVIM_HEADER_SIZE + QVIM_TRAILER_SIZE;
// A receiver refuses anything shorter: the header, the trailer and one payload byte.
inline constexpr DWORD QVIM_SMALLEST_RECEIVED_IMAGE = QVIM_OVERHEAD + 1;
// Largest payload whose image size still fits the 32-bit size field.
inline constexpr DWORD QVIM_LARGEST_PAYLOAD = 0xFFFFFFFFu - QVIM_OVERHEAD;

inline constexpr DWORD QVIM_OFFSET_TOTAL_SIZE = 0;
inline constexpr DWORD QVIM_OFFSET_FLAG1 = 4;
inline constexpr DWORD QVIM_OFFSET_FLAG2 = 8;
inline constexpr DWORD QVIM_OFFSET_HEADER_TAG = 1312;
inline constexpr DWORD QVIM_OFFSET_NUMBER1 = 1316;
inline constexpr DWORD QVIM_OFFSET_NUMBER2 = 1320;
inline constexpr DWORD QVIM_OFFSET_RESERVED = 1324;
inline constexpr DWORD QVIM_OFFSET_GUID = 1328;
inline constexpr DWORD QVIM_OFFSET_PAYLOAD = QVIM_HEADER_SIZE;

inline constexpr DWORD QVIM_HEADER_TAG = 16;

// A fixed string field: where it starts and how many UTF-16 units it holds
// (the terminating zero included, so units - 1 characters at most).
struct QVIM_FIELD {
    DWORD offset;
    DWORD units;
};

inline constexpr QVIM_FIELD QVIM_FIELD_CONTRACT{12, 100};
inline constexpr QVIM_FIELD QVIM_FIELD_CONDUIT{212, 100};
inline constexpr QVIM_FIELD QVIM_FIELD_OBJECT{412, 50};
inline constexpr QVIM_FIELD QVIM_FIELD_FUNCTION_NAME{512, 50};
inline constexpr QVIM_FIELD QVIM_FIELD_AUX_STRING1{612, 50};
inline constexpr QVIM_FIELD QVIM_FIELD_AUX_STRING2{712, 50};
inline constexpr QVIM_FIELD QVIM_FIELD_ORIGIN_CONDUIT{812, 100};
inline constexpr QVIM_FIELD QVIM_FIELD_ORIGIN_CONTRACT{1012, 100};
inline constexpr QVIM_FIELD QVIM_FIELD_ORIGIN_OBJECT{1212, 50};
