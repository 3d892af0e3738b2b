// The four numbers of a file version, from a version text or from a file's
// version resource.
#pragma once

#include "win/types.h"

class CQVFileVersion {
public:
    CQVFileVersion() = default;
    // With `isVersionText`, `source` is a text of up to four decimal numbers
    // separated by dots (missing numbers stay 0); otherwise a file whose
    // version resource is read. A null or empty source, or a file without a
    // version resource, leaves all four numbers 0.
    CQVFileVersion(LPCWSTR source, bool isVersionText);
    virtual ~CQVFileVersion() = default;

    DWORD major = 0;
    DWORD minor = 0;
    DWORD release = 0;
    DWORD build = 0;

private:
    void ReadText(LPCWSTR text);
    void ReadFile(LPCWSTR path);
};
