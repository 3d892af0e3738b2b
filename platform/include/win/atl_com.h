// The object-root pieces of ATL that the framework's COM objects are written
// against: an interlocked reference count with a critical section, the class
// identifier of a creatable class, and the module's lock count.
#pragma once

#include <atomic>

#include "win/kernel.h"
#include "win/types.h"

// The module lock count: every live object of the module holds one.
class CAtlModuleLock {
public:
    static LONG Lock() { return ++Count(); }
    static LONG Unlock() { return --Count(); }
    static LONG GetLockCount() { return Count().load(); }

private:
    static std::atomic<LONG>& Count() {
        static std::atomic<LONG> count{0};
        return count;
    }
};

class CComMultiThreadModel {
public:
    static ULONG Increment(std::atomic<LONG>& value) { return static_cast<ULONG>(++value); }
    static ULONG Decrement(std::atomic<LONG>& value) { return static_cast<ULONG>(--value); }
};

// The root of an object: its reference count (changed only by the final
// class) and a critical section set up by _AtlInitialConstruct.
template <typename ThreadModel>
class CComObjectRootEx {
public:
    CComObjectRootEx() = default;
    ~CComObjectRootEx() {
        if (m_critsecReady) DeleteCriticalSection(&m_critsec);
    }
    CComObjectRootEx(const CComObjectRootEx&) = delete;
    CComObjectRootEx& operator=(const CComObjectRootEx&) = delete;

    HRESULT _AtlInitialConstruct() {
        InitializeCriticalSection(&m_critsec);
        m_critsecReady = true;
        return S_OK;
    }
    ULONG InternalAddRef() { return ThreadModel::Increment(m_dwRef); }
    ULONG InternalRelease() { return ThreadModel::Decrement(m_dwRef); }
    void Lock() { EnterCriticalSection(&m_critsec); }
    void Unlock() { LeaveCriticalSection(&m_critsec); }

    // The count the final class hands out; set far negative while the object dies.
    std::atomic<LONG> m_dwRef{0};

private:
    CRITICAL_SECTION m_critsec{};
    bool m_critsecReady = false;
};

// A creatable class and its class identifier.
template <typename T, const CLSID& Clsid>
class CComCoClass {
public:
    static const CLSID& GetObjectCLSID() { return Clsid; }
};
