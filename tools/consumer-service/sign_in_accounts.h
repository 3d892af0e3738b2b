// The licence manager's side of the sign-in: product accounts published under
// "Framework/Accounts/<name>" ("PWHash": a salt and the salted credential
// hash, 64 digits each; "AccountState") and the scripted answer to
// GetUserAccountsFromDispatcherServer.
//
// Control verbs:
//   account <name> <password>       publishes (or re-publishes) an account
//   account-hash <name> <text>      publishes a "PWHash" text as given
//   remove-account <name>           deletes the account; subscribers are told
//   account-reply success|offline|no-account
//   account-reply-hold on|off       holds replies until turned off, then sends them
// Thread-safe.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "remoting/message/iqv_interop_message.h"
#include "reply_channel.h"

namespace qv::consumer {

class ConsumerCore;
struct Caller;

class SignInAccounts {
public:
    enum class Reply { kSuccess, kOffline, kNoAccount };

    static constexpr char16_t kContract[] = u"framework.licensing.LicenseManager";

    // A request to the licence manager: answered with the scripted reply.
    HRESULT Handle(ConsumerCore& core, const Caller& caller, IQVInteropMessage* message);
    // One of the verbs above, or nothing when the verb is not one of them.
    std::optional<std::string> Command(ConsumerCore& core, const std::string& verb, const std::string& rest);

    // The "PWHash" text the service keeps for an account with that password.
    static std::u16string PasswordHashText(const std::string& name, const std::string& password);

private:
    struct HeldReply {
        ReplyChannelPtr channel;
        std::u16string listener;
        Reply reply;
    };
    void SendReply(ConsumerCore& core, const HeldReply& held);

    std::mutex m_mutex;
    Reply m_reply = Reply::kSuccess;
    bool m_hold = false;
    std::vector<HeldReply> m_held;
};

}  // namespace qv::consumer
