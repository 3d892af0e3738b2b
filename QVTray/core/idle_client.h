// CQVIdleClient: tells the service whether the user of this desktop is idle.
// A worker thread polls the time of the last input once a second; a remote
// object ("IdleClient_" + session) takes the stand-by and resume notices the
// main window forwards. Its hosted-object part is not its first base.
#pragma once

#include <atomic>
#include <mutex>

#include "remoting/contracts/server_bases.h"
#include "thread/qv_thread.h"

class CQVIdleClient : public CQVThread, public qvidl_TrayIdl::QVIdleClientContractServerBase {
public:
    // More than this without input is idle.
    static constexpr DWORD kIdleThresholdMs = 900000;
    // No idle change is reported until this long after a resume.
    static constexpr DWORD kResumeQuietMs = 60001;
    static constexpr DWORD kPollPeriodMs = 1000;

    CQVIdleClient();

    // While the system stands by, polls change nothing; a resume without a
    // stand-by, or a second stand-by, is harmless.
    HRESULT OnStandByInitiated() override;
    HRESULT OnStandByResume() override;
    HRESULT Result(qvidl_framework::ReplyResultParameter*) override { return S_OK; }

    // Reports the current idle flag to the main window and the service.
    HRESULT UpdateIdleState();
    bool IsIdle() const { return m_idle.load(); }

protected:
    HRESULT OnStart() override;
    HRESULT OnStop() override;
    HRESULT OnThreadExecute() override;

private:
    void Poll();

    std::atomic<bool> m_idle{false};
    const DWORD m_processId;
    std::atomic<DWORD> m_resumeTick{0};
    std::atomic<bool> m_standingBy{false};
    // One poll at a time against the resume tick.
    std::mutex m_pollLock;
};
