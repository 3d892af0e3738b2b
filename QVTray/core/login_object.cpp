/*
 * Carries a sign-in from the entered credentials to a stored result. Login hashes the credentials,
 * records the attempt under the lock and asks the LicenseManager about the account.
 * OnGetDispatcherUserAccountReply then ends the attempt, sends it through StartAttempt again to be
 * checked against m_userInfo, or leaves it waiting while that map is empty. CheckSignOnResult
 * settles it, writing repository and flags before the dialog hears of a success. The attempt
 * number ties these steps together, since a cancel or a new attempt may come between them.
 */
#include "core/login_object.h"

#include <array>

#include "core/toolbar_hash.h"
#include "crypto/qv_string_encryption.h"
#include "logging/qv_log.h"
#include "remoting/contracts/proxies.h"
#include "remoting/objects/remote_object.h"
#include "ui/login_dialog.h"
#include "ui/main_dialog.h"
#include "ui/tray_messages.h"
#include "win/system.h"

std::atomic<CQVTrayLoginObject*> CQVTrayLoginObject::s_instance{nullptr};

namespace {

constexpr char kClass[] = "CQVTrayLoginObject";
// The second pass of an attempt salts the first hash with this text.
constexpr char16_t kFixedSalt[] = u"quorvelsa";
// Length of one hash as text: SHA-256 gives 32 bytes, written as two hex digits each. An entry of
// m_userInfo is two such texts, 128 units.
constexpr int kHashUnits = 64;

CQVSerializableList<CStringW> MakePath(std::initializer_list<const CStringW> components) {
    CQVSerializableList<CStringW> path;
    for (const CStringW& component : components) path.AddTail(component);
    return path;
}

// Builds a value with one text. Update type 0 is one of the two types (0 and 1) that the update
// parsers read as a value being set; type 2 is their deletion.
qvidl_framework::DataValue MakeValue(LPCWSTR name, const CStringW& text) {
    qvidl_framework::DataValue value;
    value.updateType = 0;
    value.valueType = 0;
    value.versionToken = -1;
    value.valueName = name;
    value.values.AddTail(text);
    return value;
}

}  // namespace

// If the name cannot be read it stays empty, and the code that deletes stored credentials tests
// for that before it builds a path from it.
CQVTrayLoginObject::CQVTrayLoginObject() {
    std::array<WCHAR, 260> name{};
    DWORD size = static_cast<DWORD>(name.size());
    if (GetUserNameW(name.data(), &size)) {
        name.back() = 0;
        m_windowsUserName = name.data();
    }
    // Published last, so whoever gets the object from Instance() finds the Windows user name
    // already filled in.
    s_instance.store(this);
}

CQVTrayLoginObject::~CQVTrayLoginObject() {
    CQVTrayLoginObject* expected = this;
    // Clears the pointer only while it still names this object; if another instance has replaced
    // it, the exchange fails and that one stays reachable.
    s_instance.compare_exchange_strong(expected, nullptr);
}

// Returns a copy made under the lock, so the caller can log it or pass it to a remote call after
// the lock is gone. The lock is recursive, so a caller may hold it already.
CStringW CQVTrayLoginObject::WindowsUserName() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_windowsUserName;
}

CStringW CQVTrayLoginObject::AccountUserName() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_accountUserName;
}

// Sets or clears the bits in one atomic step, so a change another thread makes to other bits is
// not lost. The result is the state afterwards, not success: with flags 24, clearing 16 leaves 8
// and returns false.
bool CQVTrayLoginObject::SetFlags(DWORD bits, bool on) {
    if (on) {
        m_flags.fetch_or(bits);
    } else {
        m_flags.fetch_and(~bits);
    }
    return HasFlags(bits);
}

// The namespace is needed here: unqualified, the name would find this member and call itself
// without end.
bool CQVTrayLoginObject::IsToolbarInstalled() { return qvtray::IsToolbarInstalled(); }

// --- An attempt ----------------------------------------------------------------------------------

HRESULT CQVTrayLoginObject::Login(LPCWSTR userName, LPCWSTR password, bool rememberMe, CQVTrayLoginDialog* dialog,
                                  bool reply) {
    // Only the window handle goes on from here, never the dialog object. A null dialog becomes a
    // null handle, which later sends failures to the offline alert or the main window.
    return StartAttempt(CStringW(userName), CStringW(password), rememberMe,
                        dialog != nullptr ? dialog->m_hWnd : nullptr, reply);
}

// Runs in two passes. With reply clear it opens a new attempt and asks the service; with reply set
// it hashes the same credentials again and checks them against the map at once.
HRESULT CQVTrayLoginObject::StartAttempt(const CStringW& userName, const CStringW& password, bool rememberMe,
                                         HWND dialog, bool reply) {
    QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Attempting to Login: %s", userName.GetString());

    CStringW hashed;
    // The toolbar's hash is preferred. The internal one serves both when no toolbar is installed
    // and when ToolbarHash returns false; the order of the test keeps ToolbarHash from being
    // called without a toolbar.
    if (!IsToolbarInstalled() || !qvtray::ToolbarHash(userName, password, hashed)) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"No LP.dll, using internal hash");
        hashed = Hash(userName, password);
    }
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Hash is: %s", hashed.GetString());
    // This second hash is only kept and saved with the login information. The check against the
    // map uses the first hash with the salt of the map entry.
    const CStringW salted = Hash(CStringW(kFixedSalt), hashed);
    {
        // The worker reads the attempt under way with its flag, all under the
        // lock: it never sees the flag with the texts of another attempt.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // The reply pass keeps the number: if attempt 4 got number 5 on its way to the map,
        // results held for 4 would be dropped as late.
        if (!reply) ++m_attempt;
        m_enteredUserName = userName;
        m_enteredPassword = password;
        m_signInDialog = dialog;
        m_currentHashed = hashed;
        m_currentSalted = salted;
        SetFlags(kRememberMe, rememberMe);
        // The account reply cleared this flag just before the reply pass, so it is raised here for
        // both passes. CheckSignOnResult lowers it.
        SetFlags(kSignInInProgress, true);
    }

    if (!reply) {
        const CQVRemoteObject self(*this);
        qvidl_framework_licensing::LicenseManagerProxy licensing(m_interop,
                                                                 CQVRemoteObject(u"LicenseManager", u"Server"));
        // The returned code covers the request alone. Whether the account exists arrives later in
        // OnGetDispatcherUserAccountReply.
        return licensing.GetUserAccountsFromDispatcherServer(&self);
    }

    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Testing username: %s and hash: %s against map",
          userName.GetString(), hashed.GetString());
    const int result = CheckUserInfoMap(userName, hashed);
    // CheckSignOnResult acts on kMatch and kMismatch only. Handed kNoEntry, it would leave the
    // sign-in flag set and tell nobody, so a missing entry is passed on as a mismatch.
    if (result == kNoEntry) {
        QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Invalid username or password. Hash not found");
        CheckSignOnResult(kMismatch);
    } else {
        CheckSignOnResult(result);
    }
    return S_OK;
}

// Hashes the given hash once more with the salt from the user's map entry and compares the outcome
// with the salted hash stored beside it. The user name must equal the key exactly, letter case
// included.
int CQVTrayLoginObject::CheckUserInfoMap(const CStringW& userName, const CStringW& hash) {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Checking map %s, %s", userName.GetString(), hash.GetString());
    std::u16string text;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        const auto entry = m_userInfo.find(userName.Str());
        if (entry == m_userInfo.end()) {
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"No information for username: %s",
                  userName.GetString());
            return kNoEntry;
        }
        // Copied out so that the hashing and logging below run without the lock.
        text = entry->second;
    }
    // Anything but a salt and a salted hash of 64 digits each can never match.
    if (text.size() != 2 * kHashUnits) return kMismatch;
    // Units 0 to 63 are the salt and 64 to 127 the salted hash. The length test above guarantees
    // both halves are complete.
    const CStringW salt(std::u16string_view(text).substr(0, kHashUnits));
    const CStringW stored(std::u16string_view(text).substr(kHashUnits));
    const CStringW output = Hash(salt, hash);
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Salt: %s\tsaltedHash: %s\tpwordHash: %s\toutput: %s",
          salt.GetString(), stored.GetString(), hash.GetString(), output.GetString());
    return output.Str() == stored.Str() ? kMatch : kMismatch;
}

// A null pointer counts as false. A failed request or a missing account ends the attempt here;
// otherwise the attempt goes on to the map, if it is still the one under way.
HRESULT CQVTrayLoginObject::OnGetDispatcherUserAccountReply(bool* success, bool* accountExists, bool*) {
    const bool succeeded = success != nullptr && *success;
    const bool exists = accountExists != nullptr && *accountExists;
    // Taken once, so that posting and ending below compare against the same number, and an attempt
    // begun meanwhile keeps its dialog and password.
    const Attempt attempt = CurrentAttempt();
    const HWND dialog = attempt.dialog;
    if (!succeeded) {
        SetFlags(kSignInInProgress, false);
        QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Unable to contact server for login information.");
        if (dialog == nullptr) {
            CreateOfflineAlert();
        } else {
            PostResultToDialog(attempt, false, 238);
        }
        EndAttempt(attempt);
        return S_OK;
    }
    if (!exists) {
        SetFlags(kSignInInProgress, false);
        QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"User Account not created");
        if (dialog != nullptr) PostResultToDialog(attempt, false, 228);
        EndAttempt(attempt);
        return S_OK;
    }
    CStringW userName, password;
    bool mapFilled = false;
    bool underWay = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        mapFilled = !m_userInfo.empty();
        // Both tests are needed: a settled attempt has lowered the flag but kept its number, while
        // a later attempt has raised the flag again under a new number.
        underWay = HasFlags(kSignInInProgress) && m_attempt == attempt.number;
        userName = m_enteredUserName;
        password = m_enteredPassword;
    }
    // Account information that arrived while the attempt waited for this
    // answer may have settled it already: checking again would take the
    // emptied password for a wrong one and sign the user off.
    if (!underWay) {
        QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"No sign-in under way: the account reply changes nothing");
        return S_OK;
    }
    // With an empty map the attempt goes on when the account information arrives.
    if (mapFilled) {
        SetFlags(kSignInInProgress, false);
        // The set reply flag sends this pass to the map. With it clear, the service would be asked
        // again and its answer would lead back here.
        StartAttempt(userName, password, HasFlags(kRememberMe), dialog, true);
    }
    return S_OK;
}

// Reads number and dialog under one lock, so the pair belongs to a single attempt.
CQVTrayLoginObject::Attempt CQVTrayLoginObject::CurrentAttempt() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return {m_attempt, m_signInDialog};
}

// Settles the attempt under way. A match stores the credentials and signs on; a mismatch signs off
// and reports it. Any other value merely ends the attempt and leaves the sign-in flag as it was.
void CQVTrayLoginObject::CheckSignOnResult(int result) {
    const Attempt attempt = CurrentAttempt();
    const HWND dialog = attempt.dialog;
    if (result == kMatch) {
        QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Successful username/password match");
        const bool rememberMe = HasFlags(kRememberMe);
        qvidl_framework::DataValuePackage package;
        CStringW windowsUserName, accountUserName;
        {
            // The package is filled in one hold of the lock, so its name, password and hashes come
            // from the same attempt. The password has to be encrypted here because EndAttempt
            // empties the plain text.
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            m_accountUserName = m_enteredUserName;
            m_storedEncryptedPassword = CQVStringEncryption::EncryptString(m_enteredPassword.Str());
            windowsUserName = m_windowsUserName;
            accountUserName = m_accountUserName;
            package.path = MakePath({u"Framework", u"LoginInformation", m_windowsUserName});
            package.dataValues.AddTail(MakeValue(u"CurrentUsername", m_accountUserName));
            package.dataValues.AddTail(MakeValue(u"CurrentEncrypted", m_storedEncryptedPassword));
            package.dataValues.AddTail(MakeValue(u"CurrentHashed", m_currentHashed));
            package.dataValues.AddTail(MakeValue(u"CurrentSalted", m_currentSalted));
            package.dataValues.AddTail(MakeValue(u"RememberMe", rememberMe ? u"true" : u"false"));
        }
        QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Saving the login information {w-uname: %s, p-uname %s, remember %d}",
              windowsUserName.GetString(), accountUserName.GetString(), rememberMe ? 1 : 0);
        QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Saving Login Package to Repository");
        const CQVRemoteObject self(*this);
        qvidl_framework::DataRepositoryProxy repository(m_interop, CQVRemoteObject(u"DataRepository", u"Server"));
        // Persistence of the path follows the remember-me choice and is set before the package is
        // saved there.
        repository.SetPersistence(&self, package.path, rememberMe);
        repository.DataSavePackage(&self, package);
        SetFlags(kSignInInProgress, false);
        SetSignedOnValue(true);
        // The dialog hears of it once the state it may read is in place.
        if (dialog != nullptr) PostResultToDialog(attempt, true, 0);
    } else if (result == kMismatch) {
        QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Username or password do not match account info in repository");
        SetFlags(kSignInInProgress, false);
        // The attempt has already put its own remember-me choice in the flags. If that is off,
        // this call also deletes the credentials stored for the Windows user.
        SetSignedOnValue(false);
        if (dialog == nullptr) {
            CQVTrayMainDialog* main = CQVTrayMainDialog::Instance();
            // With no dialog to answer, the main window is asked to show the sign-in. If it does
            // not exist yet, nothing is shown.
            if (main != nullptr && main->m_hWnd != nullptr) {
                PostMessageW(main->m_hWnd, QV_WM_SHOWLOGINFROMPROGRESS, 0, 0);
            }
        } else {
            PostResultToDialog(attempt, false, 192);
        }
    }
    EndAttempt(attempt);
}

// Leaves the sign-in flag to the caller. The entered name and the hashes stay, since later account
// updates compare against the current hash.
void CQVTrayLoginObject::EndAttempt(const Attempt& attempt) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // A later attempt, started while this one's result was sent, keeps its own.
    if (m_attempt != attempt.number) return;
    m_signInDialog = nullptr;
    // The plain password is needed no longer than the attempt.
    m_enteredPassword.Empty();
}

void CQVTrayLoginObject::PostResultToDialog(const Attempt& attempt, bool succeeded, UINT stringId) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Cancel ends the attempt under this lock, so a cancelled dialog gets nothing.
    if (m_signInDialog == nullptr || m_signInDialog != attempt.dialog || m_attempt != attempt.number) return;
    // Posting only queues the message, so the lock may be held. A sent message would wait for the
    // main thread, which may itself be waiting for this lock in EndLogin.
    PostMessageW(m_signInDialog, QV_WM_LOGINRESULT, succeeded ? 1 : 0, static_cast<LPARAM>(stringId));
}

void CQVTrayLoginObject::EndLogin() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Raising the number makes a late result miss: if attempt 7 is cancelled the count becomes 8,
    // and PostResultToDialog drops whatever still carries 7.
    ++m_attempt;
    SetFlags(kSignInInProgress, false);
    m_signInDialog = nullptr;
}

// --- Signed-on state -----------------------------------------------------------------------------

HRESULT CQVTrayLoginObject::Logout() {
    QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Signing Out: %s", AccountUserName().GetString());
    SetSignedOnValue(false);
    // The value 1 is S_FALSE, a success code: SUCCEEDED accepts it, a comparison with S_OK does
    // not. The result of the repository calls is not passed on.
    return 1;
}

// Marks the Windows user as signed on by saving the name under two paths, or signs off by deleting
// it from both. Signing off without remember me also deletes the stored credentials.
HRESULT CQVTrayLoginObject::SetSignedOnValue(bool on) {
    QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Setting Signed on value: %d", on ? 1 : 0);
    const CStringW windowsUserName = WindowsUserName();
    qvidl_framework::DataValue value;
    value.valueName = u"WindowsUsername";
    value.values.AddTail(windowsUserName);
    value.versionToken = -1;
    const CQVSerializableList<CStringW> paths[] = {
        MakePath({u"Framework", u"LoginInformation", u"IsSignedOn"}),
        MakePath({u"Framework", u"LoginInformation", u"QuorvelUserSignedOn"}),
    };
    const CQVRemoteObject self(*this);
    qvidl_framework::DataRepositoryProxy repository(m_interop, CQVRemoteObject(u"DataRepository", u"Server"));
    HRESULT hr = S_OK;
    if (on) {
        QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Signing On %s", windowsUserName.GetString());
        for (const auto& path : paths) {
            repository.SetPersistence(&self, path, false);
            hr = repository.DataSaveValue(&self, path, value);
        }
    } else {
        QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Signing Off %s", windowsUserName.GetString());
        for (const auto& path : paths) hr = repository.DataDeleteValue(&self, path, u"WindowsUsername");
        if (!HasFlags(kRememberMe) && !windowsUserName.IsEmpty()) {
            QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"RememberMe is FALSE: clearing credentials on logout...");
            CQVSerializableList<CStringW> names;
            // RememberMe is not in this list, so the stored choice outlives a sign-off.
            // ClearLoginSettings deletes it too.
            for (LPCWSTR name : {u"CurrentUsername", u"CurrentEncrypted", u"CurrentHashed", u"CurrentSalted"})
                names.AddTail(CStringW(name));
            repository.DataDeleteValues(&self, MakePath({u"Framework", u"LoginInformation", windowsUserName}),
                                        names);
        }
    }
    // The flag follows the request whatever the repository answered; hr holds the result for the
    // second path.
    SetFlags(kSignedOn, on);
    return hr;
}

// Deletes the stored values whatever the remember-me flag says, unlike a sign-off. Members and
// flags are not touched here; an empty Windows user name means there is nothing to delete.
HRESULT CQVTrayLoginObject::ClearLoginSettings() {
    const CStringW windowsUserName = WindowsUserName();
    if (windowsUserName.IsEmpty()) return S_OK;
    QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Deleting login information for current windows user");
    CQVSerializableList<CStringW> names;
    for (LPCWSTR name : {u"CurrentUsername", u"CurrentEncrypted", u"CurrentHashed", u"CurrentSalted", u"RememberMe"})
        names.AddTail(CStringW(name));
    const CQVRemoteObject self(*this);
    qvidl_framework::DataRepositoryProxy repository(m_interop, CQVRemoteObject(u"DataRepository", u"Server"));
    return repository.DataDeleteValues(&self, MakePath({u"Framework", u"LoginInformation", windowsUserName}),
                                       names);
}

HRESULT CQVTrayLoginObject::CreateOfflineAlert() {
    QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"unable to contact quorvel servers. Creating offline alert.");
    const CQVRemoteObject self(*this);
    const CQVRemoteObject target(u"AccountManager", u"Server");
    qvidl_framework::ActionBrokerProxy broker(m_interop, CQVRemoteObject(u"ActionBroker", u"Server"));
    // The request goes to the ActionBroker with the AccountManager as its target and an empty data
    // list.
    return broker.RequestActionWithData(&target, &self, 105, CQVSerializableList<qvidl_framework::DataValuePackage>());
}

void CQVTrayLoginObject::GetPluginUsernameAndPassword(CStringW& userName, CStringW& password) {
    // Both texts are emptied first, so a caller gets no leftovers when no account is known.
    // Without remember me it gets the name and an empty password.
    userName.Empty();
    password.Empty();
    CStringW encrypted;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_accountUserName.IsEmpty()) return;
        userName = m_accountUserName;
        encrypted = m_storedEncryptedPassword;
    }
    if (HasFlags(kRememberMe) && !encrypted.IsEmpty()) password = CQVStringEncryption::DecryptString(encrypted.Str());
}

HRESULT CQVTrayLoginObject::Result(qvidl_framework::ReplyResultParameter* result) {
    if (result == nullptr) return S_OK;
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Result from Action -  errorCode: %d, Extended: %s",
          result->errorCode, result->extendedErrorInfo.GetString());
    return S_OK;
}

// Subscribes to the three paths whose updates DataValuesUpdate tells apart by prefix. OnStop drops
// them with a single call.
HRESULT CQVTrayLoginObject::OnStart() {
    const CStringW windowsUserName = WindowsUserName();
    const CQVRemoteObject self(*this);
    qvidl_framework::DataRepositoryProxy repository(m_interop, CQVRemoteObject(u"DataRepository", u"Server"));
    repository.DataSubscribeEx(&self, MakePath({u"Framework", u"LoginInformation", windowsUserName}));
    repository.DataSubscribeEx(&self, MakePath({u"Framework", u"Accounts"}));
    repository.DataSubscribeEx(&self, MakePath({u"Framework", u"LoginInformation", u"Toolbar", windowsUserName}));
    return S_OK;
}

HRESULT CQVTrayLoginObject::OnStop() {
    const CQVRemoteObject self(*this);
    qvidl_framework::DataRepositoryProxy repository(m_interop, CQVRemoteObject(u"DataRepository", u"Server"));
    repository.DataUnsubscribeAll(&self);
    return S_OK;
}
