/*
 * Watches how long the user has given no input and publishes each change between idle and active
 * to the main dialog and the data repository. The thread publishes the starting state, then calls
 * Poll once per period until the stop event is set. The stand-by notifications steer Poll through
 * shared members: polls do nothing during sleep, and going idle is held back for a while after
 * resume.
 */
#include "core/idle_client.h"

#include "logging/qv_log.h"
#include "remoting/contracts/proxies.h"
#include "remoting/objects/remote_object.h"
#include "ui/main_dialog.h"
#include "win/clock.h"
#include "win/input.h"
#include "win/kernel.h"
#include "win/process.h"

namespace {

constexpr char kClass[] = "CQVIdleClient";
constexpr DWORD kPowerCategory = QV_LOGCAT_UNITS;

}  // namespace

CQVIdleClient::CQVIdleClient() : m_processId(GetCurrentProcessId()) {}

HRESULT CQVIdleClient::OnStandByInitiated() {
    QVLOG(QV_LOG_DEBUG, kPowerCategory, kClass, u"System Initiated Stand By");
    m_standingBy.store(true);
    return S_OK;
}

HRESULT CQVIdleClient::OnStandByResume() {
    QVLOG(QV_LOG_DEBUG, kPowerCategory, kClass, u"System Resumed from Stand By");
    {
        // Poll reads the clock first and subtracts the resume tick later. Without the lock, a tick
        // stored in between could be the newer one: 1000 - 1016 wraps to 4294967280, which would
        // pass the quiet-time test. The tick is also set before the stand-by flag clears, so no
        // poll runs against an old one.
        std::lock_guard<std::mutex> poll(m_pollLock);
        m_resumeTick.store(GetTickCount());
    }
    m_standingBy.store(false);
    return S_OK;
}

HRESULT CQVIdleClient::UpdateIdleState() {
    const bool idle = m_idle.load();
    CQVTrayMainDialog::SetIdleState(idle ? 1 : 0);
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"UpdateIdle: %d", idle ? 1 : 0);
    qvidl_framework::DataValue value;
    // The process id names the value, so clients running side by side keep separate entries under
    // the same path.
    value.valueName.Format(u"%u", m_processId);
    value.valueType = 3;
    value.values.AddTail(CStringW(idle ? u"true" : u"false"));
    value.updateType = 0;
    value.userTag = 0;
    value.versionToken = -1;
    CQVSerializableList<CStringW> path;
    path.AddTail(CStringW(u"client_idle_states"));
    const CQVRemoteObject self(*this);
    qvidl_framework::DataRepositoryProxy repository(m_interop, CQVRemoteObject(u"DataRepository", u"Server"));
    return repository.DataSaveValue(&self, path, value);
}

HRESULT CQVIdleClient::OnStart() {
    // The poll loop is this class's own, so nothing waits for the base loop's start.
    ThreadStart(false, 0);
    return S_OK;
}

HRESULT CQVIdleClient::OnStop() {
    ThreadStop(true);
    return S_OK;
}

void CQVIdleClient::Poll() {
    // Held through UpdateIdleState too, so that method must not take this lock.
    std::lock_guard<std::mutex> poll(m_pollLock);
    // Nothing changes while the system sleeps: the time asleep is no idle time of the user's.
    if (m_standingBy.load()) return;
    LASTINPUTINFO input;
    input.cbSize = sizeof(input);
    if (!GetLastInputInfo(&input)) return;
    const DWORD now = GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps after about 49.7 days: 100 -
    // 4294967196 gives 200.
    const DWORD idleTime = now - input.dwTime;
    // An idle time exactly at the threshold changes nothing in either direction.
    if (idleTime > kIdleThresholdMs && !m_idle.load()) {
        const DWORD sinceResume = now - m_resumeTick.load();
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Since Resumed: %u.", sinceResume);
        // The last input may date from before the sleep, so the idle time can include it. The flag
        // stays false and a later poll tries again; becoming active is not delayed this way.
        if (sinceResume < kResumeQuietMs) {
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Not updating Idle, too close to stand by resume");
            return;
        }
        // Stored before the call, because UpdateIdleState publishes whatever the flag holds.
        m_idle.store(true);
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Client Idle Detected");
        UpdateIdleState();
    } else if (idleTime < kIdleThresholdMs && m_idle.load()) {
        m_idle.store(false);
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Client Idle Cancelled");
        UpdateIdleState();
    }
}

HRESULT CQVIdleClient::OnThreadExecute() {
    QVLOG(QV_LOG_DEBUG, kPowerCategory, kClass, u"Starting Idle Monitoring");
    // Gives the repository a value before the first change. The wait that follows is both the poll
    // period and the stop test: anything but a timeout ends the loop.
    UpdateIdleState();
    while (WaitForSingleObject(StopEvent(), kPollPeriodMs) == WAIT_TIMEOUT) Poll();
    QVLOG(QV_LOG_DEBUG, kPowerCategory, kClass, u"Finished Idle Monitoring");
    return S_OK;
}
