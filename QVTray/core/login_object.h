// CQVTrayLoginObject: the sign-in object, registered as "TrayLoginObject_" +
// session. It hashes the credentials of an attempt, asks the service for the
// account information, compares the hashes and keeps the outcome in the
// repository under "Framework"/"LoginInformation". The process-wide pointer
// is set by the constructor.
//
// Threads: the callbacks run on the object's own worker; Login,
// GetPluginUsernameAndPassword and EndLogin come from the main thread. Every
// text member and the user-info map are guarded by one lock; the flags are an
// atomic word. The sign-in dialog is reached only by posting
// QV_WM_LOGINRESULT to its window, so no window is called from a worker.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "remoting/contracts/server_bases.h"
#include "win/window.h"

class CQVTrayLoginDialog;

class CQVTrayLoginObject : public qvidl_TrayIdl::QVLoginObjectContractServerBase {
public:
    // Flag bits.
    static constexpr DWORD kAccountInfoReceived = 2;
    static constexpr DWORD kRememberMeRead = 4;
    static constexpr DWORD kSignedOn = 8;
    static constexpr DWORD kSignInInProgress = 16;
    static constexpr DWORD kRememberMe = 32;

    // Results of CheckUserInfoMap, and the outcomes CheckSignOnResult takes.
    static constexpr int kNoEntry = 1;
    static constexpr int kMatch = 2;
    static constexpr int kMismatch = 3;

    CQVTrayLoginObject();
    ~CQVTrayLoginObject() override;

    static CQVTrayLoginObject* Instance() { return s_instance.load(); }

    // Starts an attempt (reply flag clear) or checks it against the map
    // (reply flag set). `dialog` is the sign-in dialog that receives the
    // result, or null.
    virtual HRESULT Login(LPCWSTR userName, LPCWSTR password, bool rememberMe, CQVTrayLoginDialog* dialog,
                          bool reply);
    virtual HRESULT Logout();
    // The remembered user name and, with remember me, the decrypted password.
    virtual void GetPluginUsernameAndPassword(CStringW& userName, CStringW& password);
    // Ends the attempt under way: the dialog gets no result.
    virtual void EndLogin();

    virtual bool IsSignedOn() const { return HasFlags(kSignedOn); }
    bool HasFlags(DWORD bits) const { return (m_flags.load() & bits) == bits; }
    bool SetFlags(DWORD bits, bool on);

    // The latest installation state, handed on by the tray object.
    virtual void SetInstallationState(INT state) { m_installationState.store(state); }

    static bool IsToolbarInstalled();

    // The two-pass SHA-256 credential hash: 64 lower-case digits, or empty
    // when either text is empty.
    static CStringW Hash(const CStringW& first, const CStringW& second);

    // Callbacks.
    HRESULT DataValuesUpdate(CQVSerializableList<qvidl_framework::DataValuePackage>* packages,
                             bool* initial) override;
    HRESULT OnGetDispatcherUserAccountReply(bool* success, bool* accountExists, bool* third) override;
    HRESULT Result(qvidl_framework::ReplyResultParameter* result) override;

    int CheckUserInfoMap(const CStringW& userName, const CStringW& hash);
    void CheckSignOnResult(int result);
    HRESULT SetSignedOnValue(bool on);
    HRESULT ClearLoginSettings();
    HRESULT CreateOfflineAlert();

protected:
    HRESULT OnStart() override;
    HRESULT OnStop() override;

    void ParseLoginInformation(const qvidl_framework::DataValuePackage& package);
    void ParseAccountInformation(const qvidl_framework::DataValuePackage& package, const CStringW& path,
                                 bool initial);
    void LoginFromToolbar(const qvidl_framework::DataValuePackage& package, bool initial);

    // An attempt whose result goes to `dialog`, a window of the main thread.
    HRESULT StartAttemptForWindow(const CStringW& userName, const CStringW& password, bool rememberMe, HWND dialog) {
        return StartAttempt(userName, password, rememberMe, dialog, false);
    }

    // An attempt as its result sees it: its number and its dialog.
    struct Attempt {
        unsigned long long number = 0;
        HWND dialog = nullptr;
    };
    Attempt CurrentAttempt() const;
    // Sends the result to the dialog of `attempt` through its queue, unless
    // that attempt has ended (cancelled, or followed by another).
    void PostResultToDialog(const Attempt& attempt, bool succeeded, UINT stringId);
    // Forgets the dialog and the password of `attempt` unless another began.
    void EndAttempt(const Attempt& attempt);

    CStringW WindowsUserName() const;
    CStringW AccountUserName() const;

private:
    HRESULT StartAttempt(const CStringW& userName, const CStringW& password, bool rememberMe, HWND dialog,
                         bool reply);

    static std::atomic<CQVTrayLoginObject*> s_instance;

    // Guards every member below it.
    mutable std::recursive_mutex m_lock;
    CStringW m_windowsUserName;
    CStringW m_accountUserName;
    CStringW m_currentHashed;
    CStringW m_currentSalted;
    CStringW m_storedEncryptedPassword;
    CStringW m_enteredUserName;
    CStringW m_enteredPassword;
    HWND m_signInDialog = nullptr;
    // Counts the attempts started and ended, so a late answer finds its own gone.
    unsigned long long m_attempt = 0;
    std::map<std::u16string, std::u16string> m_userInfo;

    std::atomic<INT> m_installationState{-1};
    std::atomic<DWORD> m_flags{0};
};
