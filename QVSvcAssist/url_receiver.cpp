#include "url_receiver.h"

#include "help_page_opener.h"
#include "local_listener.h"
#include "logging/qv_log.h"
#include "remoting/contracts/proxies.h"
#include "remoting/contracts/stubs.h"
#include "remoting/endpoint/synchronous_client.h"
#include "win/casefold.h"
#include "win/kernel.h"

namespace {

using UrlClient = CQVSynchronousClient<qvidl_framework::DispatcherManagerProxy, qvidl_framework::GetUrlListenerStub,
                                       qvidl_framework::GetUrlListener>;

bool StartsWithNoCase(const std::u16string& text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && qv::EqualsNoCase(std::u16string_view(text).substr(0, prefix.size()), prefix);
}

}  // namespace

namespace qv::svcassist {

bool IsOpenableHelpUrl(const std::u16string& url) {
    const bool web = StartsWithNoCase(url, u"http://") || StartsWithNoCase(url, u"https://");
    if (!web) return false;
    for (char16_t unit : url) {
        if (unit <= u' ' || unit == u'"' || unit == 0x7F) return false;
    }
    return true;
}

}  // namespace qv::svcassist

void CUrlReceiver::RequestUrl() {
    UrlClient client(this, u"DispatcherManager");
    client.CreateSessionId();
    client.SetClientName(u"ServiceAssist");
    if (SUCCEEDED(client.Connect())) {
        const CQVLocalListener listener(this);
        const CQVRemoteObject self(listener.m_identifier, u"local");
        if (SUCCEEDED(client.GetUrl(&self, kHelpUrlId, u"", u"", u"", static_cast<LONGLONG>(GetCurrentProcessId())))) {
            client.Listen(0, kReplyWaitMs, kReplyPollMs, &m_answered);
        }
        client.Disconnect();
    }
    client.ClearSession();
}

HRESULT CUrlReceiver::OnGetUrlReply(CStringW* url) {
    __atomic_store_n(&m_answered, 1, __ATOMIC_RELEASE);
    if (url == nullptr || url->IsEmpty()) return S_OK;
    if (!qv::svcassist::IsOpenableHelpUrl(url->Str())) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_GENRL, "CUrlReceiver::OnGetUrlReply", u"Refused to open the help URL [%s].",
              url->GetString());
        return S_OK;
    }
    qv::svcassist::OpenHelpPage(url->Str());
    return S_OK;
}
