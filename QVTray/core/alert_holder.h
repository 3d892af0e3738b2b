// CQVTrayAlertHolder: one alert the service published as immediately
// visible, from its arrival until it is answered or removed. It is a hosted
// object of its own so that it can subscribe to the alert's template; its
// mutex serialises the reading of the alert against the answer to it.
//
// CQVTrayAlertHolderWindow: the one-pointer base of the windows that show a
// holder (the alert dialog and the balloon).
#pragma once

#include <atomic>
#include <memory>

#include "remoting/contracts/records.h"
#include "remoting/contracts/server_bases.h"
#include "win/kernel.h"

class CQVTrayAlertHolder;

class CQVTrayAlertHolderWindow {
public:
    CQVTrayAlertHolderWindow() = default;
    virtual ~CQVTrayAlertHolderWindow();
    CQVTrayAlertHolderWindow(const CQVTrayAlertHolderWindow&) = delete;
    CQVTrayAlertHolderWindow& operator=(const CQVTrayAlertHolderWindow&) = delete;

    // Shows `holder` (or none); the holder learns where it is shown so that
    // its clean-up can empty the slot.
    void Attach(CQVTrayAlertHolder* holder);
    CQVTrayAlertHolder* GetAlertHolder() const;
    // Empties the slot and hands its reference to the caller, who releases
    // it; null when the slot was empty.
    CQVTrayAlertHolder* TakeAlertHolder();

private:
    friend class CQVTrayAlertHolder;
    CQVTrayAlertHolder* m_alertHolder = nullptr;
};

class CQVTrayAlertHolder : public qvidl_framework::DataSubscriberDefaultBase {
public:
    // Time-outs of the holder's mutex.
    static constexpr DWORD kAnswerWaitMs = 5000;
    static constexpr DWORD kRemoveWaitMs = 3000;

    CQVTrayAlertHolder();
    ~CQVTrayAlertHolder() override;

    bool WaitForMutex(DWORD timeoutMs);
    BOOL ReleaseMutex();

    // Reads `text` into the alert; the caller holds the mutex. Adds the holder
    // to the listener's visible list when `addToList`.
    HRESULT UnserializeAlert(LPCWSTR userSID, LPCWSTR text, bool addToList);
    // True when the alert became ready now.
    bool FinalizeAlert();
    void SubscribeToTemplatePath();

    HRESULT DataValuesUpdate(CQVSerializableList<qvidl_framework::DataValuePackage>* packages, bool* initial) override;

    const CStringW& GetAlertPath() const { return m_alertPath; }
    void SetAlertPath(LPCWSTR path) { m_alertPath = path; }
    const CStringW& GetObjectName() const { return m_objectName; }
    void SetObjectName(LPCWSTR name) { m_objectName = name; }
    qvidl_framework::QVAlert* GetAlert(bool create = false);
    qvidl_framework::QVAlertTemplate* GetTemplate() const { return m_template.get(); }

    bool IsFinalized() const { return m_finalized.load(); }
    bool IsShowing() const { return m_showing.load(); }
    bool IsHandled() const { return m_handled.load(); }
    bool IsRemoveWhenDone() const { return m_removeWhenDone.load(); }
    bool IsTemplateSubscribed() const { return m_templateSubscribed.load(); }
    LONG LastVersionToken() const { return m_lastVersionToken.load(); }
    void SetShowing(bool showing) { m_showing.store(showing); }
    void SetHandled(bool handled) { m_handled.store(handled); }
    void SetRemoveWhenDone(bool remove) { m_removeWhenDone.store(remove); }

    bool IsReady() const { return IsFinalized() && !IsShowing() && !IsHandled(); }
    bool IsShowingAndNotHandled() const { return IsShowing() && !IsHandled(); }
    bool IsModalType() const;
    bool IsPopupType() const;
    bool IsTemplatedType() const;
    bool IsForcedForGameMode() const;

    // The hosted object's reference count, for owners that keep the holder.
    void AddHolderRef() { GetUnknown()->AddRef(); }
    void ReleaseHolderRef() { GetUnknown()->Release(); }

protected:
    HRESULT OnStop() override;

private:
    friend class CQVTrayAlertHolderWindow;

    void Cleanup();
    void NoteAlertKind();
    void UnsubscribeTemplate();
    CStringW TemplatePathText() const;
    // Empties the slot of the window showing this holder, if any.
    void DetachWindow();

    HANDLE m_mutex = nullptr;
    CQVTrayAlertHolderWindow* m_referenceSlot = nullptr;  // guarded by the process-wide window lock
    std::atomic<bool> m_finalized{false};
    std::atomic<bool> m_showing{false};
    std::atomic<bool> m_handled{false};
    std::atomic<LONG> m_lastVersionToken{-1};
    std::atomic<bool> m_removeWhenDone{false};
    std::atomic<bool> m_templateSubscribed{false};
    // The alert's type (0 without an alert) and force flag, for the kind tests.
    std::atomic<INT> m_alertType{0};
    std::atomic<bool> m_forcedForGameMode{false};
    CStringW m_alertPath;
    std::unique_ptr<qvidl_framework::QVAlert> m_alert;
    std::unique_ptr<qvidl_framework::QVAlertTemplate> m_template;
    CStringW m_objectName;
};
