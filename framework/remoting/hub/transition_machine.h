// A life cycle as a table of (message, state) pairs. One transition runs at a
// time: a second sender waits for the in-transition flag (re-checked at least
// every 5 ms, 10000 times at most) and gets E_UNEXPECTED if it stays taken.
#pragma once

#include <condition_variable>
#include <mutex>

#include "win/types.h"

struct QVTransitionRow {
    LONG message;
    LONG fromState;
    int handler;   // handed to CallHandler
    LONG toState;  // the same as fromState for the messages that keep the state
};

class CQVTransitionMachine {
public:
    static constexpr int kMachines = 20;
    static constexpr int kLockAttempts = 10000;
    static constexpr int kUnlockAttempts = 1000;
    static constexpr DWORD kLockPollMs = 5;

    CQVTransitionMachine() = default;
    virtual ~CQVTransitionMachine() = default;
    CQVTransitionMachine(const CQVTransitionMachine&) = delete;
    CQVTransitionMachine& operator=(const CQVTransitionMachine&) = delete;

    virtual HRESULT InitializeTransitionMachine() { return S_OK; }
    virtual HRESULT UninitializeTransitionMachine() { return S_OK; }
    // The caller's entry point: machine 0, `ignored` unused.
    virtual HRESULT TransitionState(LONG message, LONG ignored, void* parameter);
    virtual HRESULT TransitionStateImp(LONG message, LONG machine, void* parameter, bool validateOnly) = 0;

    virtual DWORD LogCategory() const { return 0x1; }
    // Null for a value outside the tables.
    virtual LPCWSTR StateName(LONG) const { return nullptr; }
    virtual LPCWSTR MessageName(LONG) const { return nullptr; }
    virtual LPCWSTR MachineName(LONG) const { return nullptr; }

    // E_UNEXPECTED when a transition is already under way; never waits.
    HRESULT StateLock();
    // E_UNEXPECTED when no transition was under way.
    HRESULT StateUnlock();
    LONG GetState(LONG machine);

protected:
    // The table walk shared by every machine: validation, the transition
    // flag, the handler through CallHandler, the new state and the log lines.
    HRESULT RunTransition(LONG message, LONG machine, void* parameter, bool validateOnly,
                          const QVTransitionRow* rows, std::size_t rowCount);
    virtual HRESULT CallHandler(int handler, LONG fromState, LONG message, LONG toState, void* parameter) = 0;

private:
    const QVTransitionRow* FindRow(LONG message, LONG state, const QVTransitionRow* rows, std::size_t rowCount) const;
    HRESULT WaitForStateLock();
    void SetState(LONG machine, LONG state);

    std::mutex m_stateLock;
    std::mutex m_transitionLock;
    std::condition_variable m_transitionEnded;
    LONG m_states[kMachines] = {};
    bool m_inTransition = false;
};
