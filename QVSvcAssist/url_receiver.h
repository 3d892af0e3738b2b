// The help-page conversation: asks the service's dispatcher manager for the
// help URL and opens what it answers in the default browser.
#pragma once

#include "remoting/contracts/listeners.h"
#include "win/types.h"

class CUrlReceiver final : public qvidl_framework::GetUrlListener {
public:
    // The dispatcher manager's number for the help page.
    static constexpr INT kHelpUrlId = 204;
    // How long the answer is awaited, and how often the endpoint is looked at meanwhile.
    static constexpr DWORD kReplyWaitMs = 5000;
    static constexpr DWORD kReplyPollMs = 50;

    // A stack object: no interface of its own, no reference counting.
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return static_cast<ULONG>(E_FAIL); }
    ULONG Release() override { return static_cast<ULONG>(E_FAIL); }

    // Sends the request and waits for the first answer or the time limit.
    void RequestUrl();

    // Opens an http or https URL; anything else is refused and logged.
    // Ends the wait of RequestUrl whatever it carried. Returns 0.
    HRESULT OnGetUrlReply(CStringW* url) override;

    bool Answered() const { return __atomic_load_n(&m_answered, __ATOMIC_ACQUIRE) != 0; }

private:
    DWORD m_answered = 0;
};

namespace qv::svcassist {

// True for an absolute http or https URL (scheme in any letter case) that
// holds no blank, control character or double quote, so that it travels to
// the browser as one quoted argument.
bool IsOpenableHelpUrl(const std::u16string& url);

}  // namespace qv::svcassist
