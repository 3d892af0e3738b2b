// The address of a callback object of this process that no interop hub
// hosts: the service answers it by a fresh identifier, and the answer comes
// back through the synchronous client that made the call.
#pragma once

#include "win/cstring.h"
#include "win/unknwn.h"

class CQVLocalListener {
public:
    // `object` is asked for the hub interface; an object without it (every
    // stack receiver) leaves the interface pointer null.
    explicit CQVLocalListener(IUnknown* object);
    CQVLocalListener(const CQVLocalListener&) = delete;
    CQVLocalListener& operator=(const CQVLocalListener&) = delete;

    void* m_interface = nullptr;
    // A new UUID in registry form, braces included.
    CStringW m_identifier;
    // Always empty.
    CStringW m_second;
};
