// The sign-in object's repository updates: stored login information, account
// information and the toolbar's sign-in values.
#include "core/login_object.h"
#include "logging/qv_log.h"
#include "remoting/contracts/proxies.h"
#include "remoting/objects/remote_object.h"
#include "utilities/qv_utilities.h"

namespace {

constexpr char kClass[] = "CQVTrayLoginObject";
// Has to agree with the constant of the same name in login_object.cpp, since both cut the same
// 128-unit text into salt and salted hash.
constexpr int kHashUnits = 64;
// The account value whose arrival lets a remembered sign-in go on.
constexpr char16_t kAccountStateValue[] = u"AccountState";

// A value without texts reads as empty, so GetHead is never called on an empty list.
CStringW FirstValue(const qvidl_framework::DataValue& value) {
    return value.values.GetCount() > 0 ? value.values.GetHead() : CStringW();
}

// Letter case does not matter, but any other text, such as "1" or an empty one, is false.
bool IsTrue(const CStringW& text) { return text.CompareNoCase(u"true") == 0; }

bool StartsWith(const CStringW& text, std::u16string_view prefix) { return text.Str().starts_with(prefix); }

}  // namespace

// Hands each package to the parser for its path. A missing initial flag counts as false, and a
// null or empty list is answered with E_FAIL.
HRESULT CQVTrayLoginObject::DataValuesUpdate(CQVSerializableList<qvidl_framework::DataValuePackage>* packages,
                                             bool* initialFlag) {
    const bool initial = initialFlag != nullptr && *initialFlag;
    if (packages == nullptr || packages->GetCount() == 0) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Datapackage is empty - Initial: %d", initial ? 1 : 0);
        return E_FAIL;
    }
    for (POSITION position = packages->GetHeadPosition(); position != nullptr;) {
        const qvidl_framework::DataValuePackage& package = packages->GetNext(position);
        const CStringW path(CQVUtilities::BuildRepositoryPath(package.path, package.path.GetCount()));
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Retrieve values from path: %s", path.GetString());
        // The order of these tests matters: a toolbar path also begins with
        // "Framework/LoginInformation/", so the longer prefix must be tried before the general
        // one, or toolbar credentials would be read as stored login information.
        if (StartsWith(path, u"Framework/Accounts/")) {
            ParseAccountInformation(package, path, initial);
        } else if (StartsWith(path, u"Framework/LoginInformation/Toolbar/")) {
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass,
                  u"Received info from toolbar or other login - num packages: %d... initial: %d",
                  static_cast<int>(packages->GetCount()), initial ? 1 : 0);
            LoginFromToolbar(package, initial);
        } else if (StartsWith(path, u"Framework/LoginInformation/")) {
            ParseLoginInformation(package);
        }
    }
    return S_OK;
}

// Takes over the stored login values one by one, then signs a remembered user on if the account
// information is already there.
void CQVTrayLoginObject::ParseLoginInformation(const qvidl_framework::DataValuePackage& package) {
    bool seen = false;
    for (POSITION position = package.dataValues.GetHeadPosition(); position != nullptr;) {
        const qvidl_framework::DataValue& value = package.dataValues.GetNext(position);
        if (value.updateType == 2) {
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Deleting ALL values from path: %s",
                  CStringW(CQVUtilities::BuildRepositoryPath(package.path, package.path.GetCount())).GetString());
            // One deletion is enough to drop the remembered state. With both flags clear, a later
            // account update no longer signs the user on by itself.
            SetFlags(kRememberMeRead | kRememberMe, false);
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            m_storedEncryptedPassword.Empty();
            continue;
        }
        if (value.updateType != 0 && value.updateType != 1) continue;
        // Set only for values that were stored, so a package of nothing but deletions cannot lead
        // to the sign-on below.
        seen = true;
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Valuename: %s", value.valueName.GetString());
        const CStringW first = FirstValue(value);
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (value.valueName == u"CurrentUsername") {
            m_accountUserName = first;
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Current plugin name %s", first.GetString());
        } else if (value.valueName == u"RememberMe") {
            // Records that the choice has been read, whether it was true or false; kRememberMe
            // holds the choice itself.
            SetFlags(kRememberMeRead, true);
            SetFlags(kRememberMe, IsTrue(first));
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Remember from db %d", IsTrue(first) ? 1 : 0);
        } else if (value.valueName == u"CurrentEncrypted") {
            m_storedEncryptedPassword = first;
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Enc passwd from db %s", first.GetString());
        } else if (value.valueName == u"CurrentHashed") {
            // A remembered sign-in needs its hash back, or the next account
            // update would take it for a changed password.
            m_currentHashed = first;
        } else if (value.valueName == u"CurrentSalted") {
            m_currentSalted = first;
        }
    }
    // HasFlags wants both bits: 2 and 32 make 34, and flags of 32 alone give 32, not 34, so the
    // sign-on waits. Login and account information may arrive in either order; when the account
    // comes last, ParseAccountInformation signs on instead. The lock is free by now, as the call
    // goes to the repository.
    if (seen && HasFlags(kAccountInfoReceived | kRememberMe) && !AccountUserName().IsEmpty() && !IsSignedOn()) {
        SetSignedOnValue(true);
    }
}

// Applies one account's update. A deletion forgets the account and signs off, a changed name or
// hash ends the present sign-on, and a new hash can complete an attempt that was waiting for it.
void CQVTrayLoginObject::ParseAccountInformation(const qvidl_framework::DataValuePackage& package,
                                                 const CStringW& path, bool initial) {
    // The prefix is 19 units long, so "Framework/Accounts/ann/" leaves "ann/". DataValuesUpdate
    // has checked the prefix, which keeps the start within the text.
    CStringW name(path.AsView().substr(std::u16string_view(u"Framework/Accounts/").size()));
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Parsing account info: %s, %d", name.GetString(), initial ? 1 : 0);
    if (initial && (name.IsEmpty() || package.dataValues.GetCount() == 0)) {
        // Learning that there is no account counts as having received the information; otherwise
        // ParseLoginInformation would keep waiting for it.
        SetFlags(kAccountInfoReceived, true);
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Initial check, no account information");
        if (m_installationState.load() == 15) {
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass,
                  u"Going to show 'Install Complete' dialog from tray login object.");
        }
        return;
    }
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Retrieve username from repository %s", name.GetString());
    // The name becomes the map key, and "ann/" would never equal the "ann" a user enters. The test
    // for an empty name keeps the index from becoming -1.
    if (!name.IsEmpty() && name.GetAt(name.GetLength() - 1) == u'/') {
        name = name.Left(name.GetLength() - 1);
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Reset username from repository %s", name.GetString());
    }

    for (POSITION position = package.dataValues.GetHeadPosition(); position != nullptr;) {
        const qvidl_framework::DataValue& value = package.dataValues.GetNext(position);
        const CStringW text = FirstValue(value);
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Retrieve user value from repository, valuename %s\t value: %s",
              value.valueName.GetString(), text.GetString());
        if (value.updateType == 2) {
            QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Removing account information: %s", name.GetString());
            bool known = false;
            {
                std::lock_guard<std::recursive_mutex> lock(m_lock);
                // The erase tells whether the account was still in the map, which is how the first
                // deletion is told from those that follow.
                known = m_userInfo.erase(name.Str()) > 0;
            }
            SetFlags(kAccountInfoReceived, true);
            // The service deletes an account value by value: the first
            // deletion signs off, the rest find nothing left to sign off.
            if (known || IsSignedOn()) Logout();
            name.Empty();
            continue;
        }

        const CStringW accountUserName = AccountUserName();
        // An empty name means no account has been taken over yet, so the first one to arrive signs
        // nobody off. The comparison is exact, letter case included.
        if (!accountUserName.IsEmpty() && accountUserName.Str() != name.Str()) {
            QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Plugin username changed. Signing off. [old: %s\tnew: %s]",
                  accountUserName.GetString(), name.GetString());
            {
                std::lock_guard<std::recursive_mutex> lock(m_lock);
                m_userInfo.erase(accountUserName.Str());
            }
            if (IsSignedOn()) SetSignedOnValue(false);
            // SetSignedOnValue keeps the stored credentials while remember me is set. They belong
            // to the former account, so they are deleted here in either case.
            ClearLoginSettings();
        }

        if (value.valueName == u"PWHash") {
            if (IsSignedOn()) {
                QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass,
                      u"Logged in when we received account info. Need to unsalt hash.");
                CStringW hashed;
                {
                    std::lock_guard<std::recursive_mutex> lock(m_lock);
                    hashed = m_currentHashed;
                }
                // Without a hash of our own there is nothing to compare; a
                // text that is no salt and salted hash is a different hash.
                const bool wellFormed = text.GetLength() == 2 * kHashUnits;
                // Takes the salt from the new text, applies it to our own hash and compares. A
                // text of 128 units is split into 64 and 64; one of 100 units counts as different
                // before anything is cut from it. An empty text, or no hash of our own, counts as
                // no difference.
                const bool differs =
                    !text.IsEmpty() && !hashed.IsEmpty() &&
                    (!wellFormed || Hash(text.Left(kHashUnits), hashed).Str() != text.Right(kHashUnits).Str());
                if (differs) {
                    QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Received a different hash while siged on. Logging out.");
                    {
                        std::lock_guard<std::recursive_mutex> lock(m_lock);
                        m_userInfo.erase(m_accountUserName.Str());
                    }
                    // After signing off, the code goes on to store the new entry, so the next
                    // attempt is checked against the new hash.
                    SetSignedOnValue(false);
                    ClearLoginSettings();
                }
            }
            CStringW enteredUserName, currentHashed;
            bool underWay = false;
            {
                // StartAttempt writes the entered name, the hash and the flag in one hold of this
                // lock. Reading them in one hold gives values of a single attempt, and the new
                // entry is in the map before that attempt is checked.
                std::lock_guard<std::recursive_mutex> lock(m_lock);
                m_accountUserName = name;
                m_userInfo[name.Str()] = text.Str();
                enteredUserName = m_enteredUserName;
                currentHashed = m_currentHashed;
                underWay = HasFlags(kSignInInProgress);
            }
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Adding to map %s, %s", name.GetString(), text.GetString());
            // Continues an attempt that found the map empty. It may also run before the service
            // has answered; the attempt is then settled here, and the later reply finds the flag
            // lowered and changes nothing.
            if (underWay) {
                QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Logging in: submitted username: %s & hash: %s",
                      enteredUserName.GetString(), currentHashed.GetString());
                // A submitted name other than this account's is a mismatch without a look at the
                // map, so CheckSignOnResult gets an outcome that it settles.
                const int result =
                    enteredUserName.Str() == name.Str() ? CheckUserInfoMap(enteredUserName, currentHashed) : kMismatch;
                CheckSignOnResult(result);
            } else {
                QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Not logging in");
            }
        } else if (value.valueName == kAccountStateValue) {
            SetFlags(kAccountInfoReceived, true);
            // Both bits are needed, 4 and 32: the choice has been read and it was yes. If the
            // login information has not come yet, ParseLoginInformation does the sign-on when it
            // does.
            if (HasFlags(kRememberMeRead | kRememberMe) && !IsSignedOn()) {
                QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Signing the user in, automatically!");
                SetSignedOnValue(true);
            }
        }
    }
}

// Gathers the toolbar's three values from one package, deletes them from the repository and then
// signs in, signs out or does nothing.
void CQVTrayLoginObject::LoginFromToolbar(const qvidl_framework::DataValuePackage& package, bool initial) {
    bool haveLogin = false, haveUser = false, havePassword = false;
    bool login = false;
    CStringW userName, password;
    for (POSITION position = package.dataValues.GetHeadPosition(); position != nullptr;) {
        const qvidl_framework::DataValue& value = package.dataValues.GetNext(position);
        // Deletions are skipped, so an update that reports the removal made further down is not
        // taken for a new request.
        if (value.updateType != 0 && value.updateType != 1) continue;
        if (value.valueName == u"Login") {
            // Presence is kept apart from content, so an empty user name or password still counts
            // as delivered.
            haveLogin = true;
            login = IsTrue(FirstValue(value));
        } else if (value.valueName == u"PlaintextUsername") {
            haveUser = true;
            userName = FirstValue(value);
        } else if (value.valueName == u"PlaintextPassword") {
            havePassword = true;
            password = FirstValue(value);
        } else {
            continue;
        }
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Values are being deleted from repository");
    }
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Info: Login[%d, %d], username[%s, %d] password[well..., %d]",
          haveLogin ? 1 : 0, login ? 1 : 0, userName.GetString(), haveUser ? 1 : 0, havePassword ? 1 : 0);
    // All three must come in the same package. Nothing is carried over to the next call, and an
    // incomplete set is left in the repository.
    if (!(haveLogin && haveUser && havePassword)) return;

    // The toolbar's plain-text credentials do not stay in the repository.
    {
        CQVSerializableList<CStringW> names;
        for (LPCWSTR name : {u"Login", u"PlaintextUsername", u"PlaintextPassword"}) names.AddTail(CStringW(name));
        const CQVRemoteObject self(*this);
        qvidl_framework::DataRepositoryProxy repository(m_interop, CQVRemoteObject(u"DataRepository", u"Server"));
        // Done before the request is judged, so the values go even when it is then ignored.
        repository.DataDeleteValues(&self, package.path, names);
    }

    // A false that was already stored when the subscription began is no request to sign out. An
    // initial true is still acted on below.
    if (initial && !login) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Ignoring initial login value");
    } else if (!login) {
        QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Logging out");
        Logout();
    } else if (IsSignedOn() && userName.Str() == AccountUserName().Str()) {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kClass, u"Already Logged in. Ignoring");
    } else {
        QVLOG(QV_LOG_INFO, QV_LOGCAT_TRAYA, kClass, u"Attempting to log in");
        // There is no dialog for this attempt: a mismatch makes the main window show the sign-in,
        // and an unreachable service raises the offline alert. Remember me is off, so signing off
        // later deletes the stored credentials.
        Login(userName, password, false, nullptr, false);
    }
}
