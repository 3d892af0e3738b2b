// What every hosted object offers the interop hub, and what a thread-pool
// worker calls on the object that owns the pool.
#pragma once

#include <atomic>

#include "remoting/message/iqv_interop_message.h"
#include "win/types.h"
#include "win/unknwn.h"

// {50BA7EDF-2FA9-4C1E-A715-4960D01B2F67}
inline constexpr IID IID_IQVIDLObject = {0x50BA7EDF, 0x2FA9, 0x4C1E, {0xA7, 0x15, 0x49, 0x60, 0xD0, 0x1B, 0x2F, 0x67}};
// {AC22FA26-E0FF-4307-9793-4CD5C891B93F}
inline constexpr IID IID_IQVThreadPoolMessageQueueEvents = {
    0xAC22FA26, 0xE0FF, 0x4307, {0x97, 0x93, 0x4C, 0xD5, 0xC8, 0x91, 0xB9, 0x3F}};

class IQVIDLObject : public IUnknown {
public:
    virtual HRESULT Preinitialize() = 0;
    virtual HRESULT Initialize() = 0;
    virtual HRESULT Uninitialize() = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
    // The hub, the location and the name under which it registered the object.
    virtual HRESULT Attach(IUnknown* hub, LPCWSTR location, LPCWSTR objectName) = 0;
    // Queues one request for the object's own worker.
    virtual HRESULT ProcessRequest(IQVInteropMessage* message) = 0;
    virtual HRESULT QVIDLError(DWORD first, DWORD second) = 0;

protected:
    ~IQVIDLObject() = default;
};

class IQVThreadPoolMessageQueueEvents : public IUnknown {
public:
    // Handles one queued request; the worker's reference stays the caller's.
    virtual HRESULT OnProcessThreadPoolMessage(IQVInteropMessage* message) = 0;
    // Hands a starting worker the counters it keeps: its processed count, the
    // pool's pending count and the cell for its thread identifier. The cells
    // live as long as the owner; a refusal leaves all three null.
    virtual HRESULT AllocateWorkerSlot(std::atomic<LONG>** processed, std::atomic<LONG>** pending,
                                       std::atomic<DWORD>** threadId) = 0;

protected:
    ~IQVThreadPoolMessageQueueEvents() = default;
};
