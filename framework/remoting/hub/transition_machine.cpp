/*
 * Runs table-driven state changes for a derived class, which supplies the rows, the handlers and
 * the names. A message is validated first, then waits for the transition flag, has its row looked
 * up again, calls the handler and stores the new state if that succeeded. The flag admits one
 * transition at a time across all machines, while a separate mutex guards the state values.
 */
#include "remoting/hub/transition_machine.h"

#include <chrono>

#include "remoting/remoting_log.h"
#include "win/types.h"

using qv::remoting::detail::Log;

HRESULT CQVTransitionMachine::TransitionState(LONG message, LONG, void* parameter) {
    return TransitionStateImp(message, 0, parameter, false);
}

// Sets a flag rather than keeping the mutex, so the mutex is free while a handler runs. A handler
// that starts a transition of its own finds the flag set and gets E_UNEXPECTED once the attempts
// run out.
HRESULT CQVTransitionMachine::StateLock() {
    std::lock_guard guard(m_transitionLock);
    if (m_inTransition) return E_UNEXPECTED;
    m_inTransition = true;
    return S_OK;
}

HRESULT CQVTransitionMachine::StateUnlock() {
    {
        std::lock_guard guard(m_transitionLock);
        if (!m_inTransition) return E_UNEXPECTED;
        m_inTransition = false;
    }
    m_transitionEnded.notify_all();
    return S_OK;
}

LONG CQVTransitionMachine::GetState(LONG machine) {
    if (machine < 0 || machine >= kMachines) return 0;
    std::lock_guard guard(m_stateLock);
    return m_states[machine];
}

void CQVTransitionMachine::SetState(LONG machine, LONG state) {
    if (machine < 0 || machine >= kMachines) return;
    std::lock_guard guard(m_stateLock);
    m_states[machine] = state;
}

// Waits in real time, woken at once by StateUnlock, so that a test on the
// manual clock cannot stall a second sender.
HRESULT CQVTransitionMachine::WaitForStateLock() {
    for (int attempt = 1;; ++attempt) {
        const HRESULT hr = StateLock();
        // Being woken does not grant the flag, as another thread may set it first, so each round
        // tries again. With three attempts there would be three tries and two waits.
        if (SUCCEEDED(hr) || attempt >= kLockAttempts) return hr;
        std::unique_lock guard(m_transitionLock);
        m_transitionEnded.wait_for(guard, std::chrono::milliseconds(kLockPollMs), [this] { return !m_inTransition; });
    }
}

const QVTransitionRow* CQVTransitionMachine::FindRow(LONG message, LONG state, const QVTransitionRow* rows,
                                                     std::size_t rowCount) const {
    for (std::size_t i = 0; i < rowCount; ++i)
        if (rows[i].message == message && rows[i].fromState == state) return &rows[i];
    return nullptr;
}

HRESULT CQVTransitionMachine::RunTransition(LONG message, LONG machine, void* parameter, bool validateOnly,
                                            const QVTransitionRow* rows, std::size_t rowCount) {
    const char* function = "CQVTransitionMachine::TransitionStateImp";
    const DWORD category = LogCategory();
    const LPCWSTR messageName = MessageName(message);
    bool locked = false;
    if (!validateOnly) {
        // Turns away an invalid message before any waiting. The state is read here without the
        // transition flag, so this check alone does not settle the matter.
        const HRESULT valid = RunTransition(message, machine, parameter, true, rows, rowCount);
        if (FAILED(valid)) return valid;
        if (messageName != nullptr)
            Log(QV_LOG_NOISE, category, function, u"Processing state machine message: %s for machine %d.",
                messageName, machine);
        else
            Log(QV_LOG_NOISE, category, function, u"Processing state machine message: %d for machine %d.", message,
                machine);
        if (FAILED(WaitForStateLock())) return E_UNEXPECTED;
        locked = true;
    } else if (messageName != nullptr) {
        Log(QV_LOG_NOISE, category, function, u"Validating state machine message: %s for machine %d.", messageName,
            machine);
    } else {
        Log(QV_LOG_NOISE, category, function, u"Validating state machine message: %d for machine %d.", message,
            machine);
    }

    // Read again now that no other transition can run. If two threads send START in INITIALIZED,
    // both pass validation, but the second finds STARTED here, has no row and gets E_UNEXPECTED.
    const LONG fromState = GetState(machine);
    LONG newState = fromState;
    HRESULT hr = S_OK;
    const QVTransitionRow* row = FindRow(message, fromState, rows, rowCount);
    if (row == nullptr) {
        const LPCWSTR stateName = StateName(fromState);
        if (stateName != nullptr && messageName != nullptr)
            Log(QV_LOG_ERROR, category, function, u"State machine message is INVALID [%s]->[%s] for machine %d.",
                stateName, messageName, machine);
        else
            Log(QV_LOG_ERROR, category, function, u"State machine message is INVALID [%d]->[%d] for machine %d.",
                fromState, message, machine);
        hr = E_UNEXPECTED;
    } else if (validateOnly) {
        Log(QV_LOG_NOISE, category, function, u"FULL message is valid %s[%d]->%s[%d]->%s[%d] for machine %d.",
            StateName(fromState), fromState, messageName, message, StateName(row->toState), row->toState, machine);
    } else {
        try {
            // A failure or an exception leaves the state as it was. The exception is caught here
            // so that the flag is still cleared below; otherwise every later transition would be
            // refused.
            hr = CallHandler(row->handler, fromState, message, row->toState, parameter);
        } catch (...) {
            Log(QV_LOG_ERROR, category, function, u"Caught an error: %u", GetLastError());
            hr = E_FAIL;
        }
        if (SUCCEEDED(hr)) {
            SetState(machine, row->toState);
            newState = row->toState;
        }
    }

    if (locked) {
        // Ends at the first success; StateUnlock fails only if the flag is not set.
        for (int attempt = 0; attempt < kUnlockAttempts && FAILED(StateUnlock()); ++attempt) {
        }
    }
    if (!validateOnly) {
        const LPCWSTR machineName = MachineName(machine);
        const LPCWSTR oldName = StateName(fromState);
        const LPCWSTR newName = StateName(newState);
        if (machineName != nullptr && oldName != nullptr && messageName != nullptr && newName != nullptr)
            Log(QV_LOG_DEBUG, category, function, u"[%s] %s -> %s -> %s", machineName, oldName, messageName, newName);
        else
            Log(QV_LOG_DEBUG, category, function,
                u"Finished processing state machine message: %d for machine %d.  New state: %d", message, machine,
                newState);
    } else if (messageName != nullptr) {
        Log(QV_LOG_NOISE, category, function, u"Finished validating state machine message: %s for machine %d.",
            messageName, machine);
    } else {
        Log(QV_LOG_NOISE, category, function, u"Finished validating state machine message: %d for machine %d.",
            message, machine);
    }
    return hr;
}
