// The root COM interface. Interfaces of the system are plain abstract classes
// with the same three first slots; the COM area builds on this header.
#pragma once

#include "win/types.h"

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknown {
public:
    // Fills *object with an interface of this object for `riid` (holding one
    // reference), or with null and a failure status.
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    // Frees the object when the last reference goes; returns the new count.
    virtual ULONG Release() = 0;

protected:
    // Objects are freed by their own Release, never deleted through an interface.
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;
