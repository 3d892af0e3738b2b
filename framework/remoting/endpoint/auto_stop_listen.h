// A listener that carries the flag ending an endpoint's Listen.
#pragma once

#include "win/types.h"

class CQVAutoStopListen {
public:
    virtual ~CQVAutoStopListen() = default;

    // Read by Listen between polls; set it with SetStop from any thread.
    void SetStop(DWORD value) { __atomic_store_n(&m_stop, value, __ATOMIC_RELEASE); }
    DWORD GetStop() const { return __atomic_load_n(&m_stop, __ATOMIC_ACQUIRE); }
    const DWORD* StopFlag() const { return &m_stop; }

private:
    DWORD m_stop = 0;
};
