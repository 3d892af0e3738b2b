// Follows the installation states the service reports while UninstallAll
// waits. Called only from the endpoint's Listen on the waiting thread; the
// flags are read by Listen between polls.
#pragma once

#include "remoting/contracts/listeners.h"

class CInstallReceiver final : public qvidl_framework_updates::InstallationStateListener {
public:
    // Installation states of the service.
    static constexpr INT kUninstalling = 11;
    static constexpr INT kUninstalled = 12;
    static constexpr INT kUninstalledRestartNeeded = 13;

    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return static_cast<ULONG>(E_FAIL); }
    ULONG Release() override { return static_cast<ULONG>(E_FAIL); }

    // The first call only confirms the subscription; its state is the one the
    // service was in before anything was asked of it.
    HRESULT OnInstallationStateChange(INT* state, CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>* events,
                                      LONGLONG* timestamp, INT* flags) override;
    HRESULT OnInstallationProgress(CStringW* first, INT* value, CStringW* second, CStringW* third,
                                   LONGLONG* timestamp) override;

    // Flags for Listen: each is 0 or 1.
    const DWORD* FinishedFlag() const { return &m_finished; }
    const DWORD* SubscribedFlag() const { return &m_subscribed; }
    bool Finished() const { return Read(m_finished) != 0; }
    bool Subscribed() const { return Read(m_subscribed) != 0; }
    bool RebootNeeded() const { return Read(m_rebootNeeded) != 0; }
    bool UninstallStarted() const { return Read(m_uninstallStarted) != 0; }
    bool Failed() const { return Read(m_failed) != 0; }

private:
    static DWORD Read(const DWORD& flag) { return __atomic_load_n(&flag, __ATOMIC_ACQUIRE); }
    static void Set(DWORD& flag, DWORD value) { __atomic_store_n(&flag, value, __ATOMIC_RELEASE); }

    DWORD m_finished = 0;
    DWORD m_rebootNeeded = 0;
    DWORD m_uninstallStarted = 0;
    DWORD m_failed = 0;
    DWORD m_subscribed = 0;
};
