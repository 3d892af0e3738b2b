/*
 * Plays the licence manager for sign-in tests. Control verbs write accounts into the core's
 * repository and set how account requests are answered; an incoming request is decoded, paired
 * with the reply kind in force at that moment and then either sent back at once or queued. The
 * reply kind, the hold switch and the queue share one mutex, which is released before anything is
 * sent through the core.
 */
#include "sign_in_accounts.h"

#include <sstream>

#include "consumer_core.h"
#include "crypto/sha256_text.h"
#include "remoting/contracts/callback_requests.h"
#include "remoting/contracts/service_requests.h"
#include "win/utf.h"

namespace qv::consumer {

namespace {

// One path per account name; publishing and removing both build it here, so they address the same
// entry.
RepositoryPath AccountPath(const std::string& name) { return {u"Framework", u"Accounts", qv::ToUtf16(name)}; }

qvidl_framework::DataValue Value(const char16_t* name, const std::u16string& text) {
    qvidl_framework::DataValue value;
    value.valueName = name;
    value.values.AddTail(CStringW(text.c_str()));
    value.valueType = 0;
    value.versionToken = -1;
    return value;
}

// The hash is saved before the state, so an account does not turn "active" ahead of its hash. If
// the first save fails, the state is left untouched.
HRESULT PublishAccount(ConsumerCore& core, const std::string& name, const std::u16string& passwordHash) {
    const HRESULT hr = core.SaveValue(AccountPath(name), Value(u"PWHash", passwordHash));
    if (FAILED(hr)) return hr;
    return core.SaveValue(AccountPath(name), Value(u"AccountState", u"active"));
}

}  // namespace

// The salt comes from the name alone, so publishing the same account again keeps its salt. The
// credential is hashed with the name first and that result with the salt; the text is the salt's
// 64 digits followed by the 64 of the salted hash, 128 in all.
std::u16string SignInAccounts::PasswordHashText(const std::string& name, const std::string& password) {
    const std::string salt = qv::crypto::Sha256LowerHex("salt of " + name);
    const std::string hashed = qv::crypto::TwoPassSha256(name, password);
    return qv::ToUtf16(salt + qv::crypto::TwoPassSha256(salt, hashed));
}

HRESULT SignInAccounts::Handle(ConsumerCore& core, const Caller& caller, IQVInteropMessage* message) {
    using namespace qvidl_framework_licensing::service;
    LicenseManagerRequest request;
    const HRESULT decoded = DecodeLicenseManagerRequest(message, request);
    auto* call = std::get_if<LicenseManagerRequest::GetUserAccountsFromDispatcherServer>(&request.call);
    // Any other request, or one that did not decode, gets no reply; the caller sees the decoder's
    // result.
    if (call == nullptr) return decoded;
    HeldReply held;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The reply kind is copied with the request, so a later "account-reply" does not change
        // answers already held.
        held = {caller.channel, call->listener.Str(), m_reply};
        if (m_hold) {
            m_held.push_back(held);
            return decoded;
        }
    }
    // Sent outside the lock, so delivery cannot block other threads that need the mutex or lock it
    // twice.
    SendReply(core, held);
    return decoded;
}

// The three kinds become two flags: offline gives false and false, no-account true and false,
// success true and true. When the message cannot be built, nothing is delivered.
void SignInAccounts::SendReply(ConsumerCore& core, const HeldReply& held) {
    using namespace qvidl_framework_licensing::service;
    IQVInteropMessage* answer = nullptr;
    if (SUCCEEDED(GetDispatcherUserAccountListenerCallbacks::OnGetDispatcherUserAccountReply(
            {u"local", u"framework.licensing.GetDispatcherUserAccountListener", held.listener.c_str()},
            held.reply != Reply::kOffline, held.reply == Reply::kSuccess, false, &answer))) {
        core.Deliver(held.channel, answer);
    }
}

std::optional<std::string> SignInAccounts::Command(ConsumerCore& core, const std::string& verb,
                                                   const std::string& rest) {
    // Fields are split at white space, so a name or password cannot hold a blank, and words beyond
    // those a verb reads are ignored.
    std::istringstream fields(rest);
    if (verb == "account") {
        std::string name, password;
        fields >> name >> password;
        if (name.empty() || password.empty()) return "error account needs a name and a password";
        return SUCCEEDED(PublishAccount(core, name, PasswordHashText(name, password))) ? "ok" : "error not saved";
    }
    if (verb == "account-hash") {
        std::string name, text;
        fields >> name >> text;
        // The text may be missing: an empty "PWHash" is then published.
        if (name.empty()) return "error account-hash needs a name";
        return SUCCEEDED(PublishAccount(core, name, qv::ToUtf16(text))) ? "ok" : "error not saved";
    }
    if (verb == "remove-account") {
        std::string name;
        fields >> name;
        if (name.empty()) return "error remove-account needs a name";
        core.DeleteValue(AccountPath(name), u"AccountState");
        return SUCCEEDED(core.DeleteValue(AccountPath(name), u"PWHash")) ? "ok" : "error not deleted";
    }
    if (verb == "account-reply-hold") {
        std::string state;
        fields >> state;
        std::vector<HeldReply> release;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Any word but "on" turns holding off.
            m_hold = state == "on";
            // The queue is emptied under the lock and sent after it, in order of arrival.
            if (!m_hold) release.swap(m_held);
        }
        for (const HeldReply& held : release) SendReply(core, held);
        return "ok";
    }
    if (verb == "account-reply") {
        std::string kind;
        fields >> kind;
        Reply reply;
        if (kind == "success") {
            reply = Reply::kSuccess;
        } else if (kind == "offline") {
            reply = Reply::kOffline;
        } else if (kind == "no-account") {
            reply = Reply::kNoAccount;
        } else {
            // An unknown kind leaves the current reply in force.
            return "error unknown account reply " + kind;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reply = reply;
        return "ok";
    }
    // No value means that the verb is not one of these, which differs from an "error" answer to a
    // known verb.
    return std::nullopt;
}

}  // namespace qv::consumer
