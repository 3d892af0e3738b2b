// Shared pieces of the tray object's tests: the simulated service's core
// reached in-process through the hub interface the object sends with, and
// the messages the object posted to the main window and the progress dialog,
// read back from the test thread's queue.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "consumer_core.h"
#include "remoting/contracts/records.h"
#include "remoting/interop/send_only_interop.h"
#include "ui/main_dialog.h"
#include "ui/progress_dialog.h"
#include "ui/tray_messages.h"
#include "ui/tray_templates.h"
#include "win/window.h"

namespace traytest {

// Every request sent through it goes straight into the service's core, on
// the sender's thread; the core's answers are kept as images and not
// delivered. `refuseSends` makes the sends fail.
class InProcessService final : public CQVSendOnlyInterop, public qv::consumer::ReplyTarget {
public:
    InProcessService() : CQVSendOnlyInterop(S_OK), m_core(""), m_channel(std::make_shared<qv::consumer::ReplyChannel>(this)) {
        m_core.OpenRepository(":memory:");
    }
    ~InProcessService() { m_channel->Close(); }

    HRESULT SendRequest(IQVInteropMessage* message) override { return SendRequestEx(message, 0); }
    HRESULT SendRequestEx(IQVInteropMessage* message, DWORD) override {
        if (message == nullptr) return E_POINTER;
        if (refuseSends) return E_FAIL;
        m_core.Receive({m_channel, 1}, message);
        return S_OK;
    }
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IQVInterop && riid != IID_IUnknown) return E_NOINTERFACE;
        *object = static_cast<IQVInterop*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    qv::consumer::ConsumerCore& Core() { return m_core; }
    std::vector<qv::consumer::CallRecord> Calls() { return m_core.Calls().Snapshot(); }
    // "method object parameters" of each request, in order.
    std::vector<std::string> Requests() {
        std::vector<std::string> lines;
        for (const auto& call : Calls()) lines.push_back(call.method + " " + call.object + " " + call.parameters);
        return lines;
    }
    void ClearCalls() { m_core.Calls().Clear(); }

    std::atomic<bool> refuseSends{false};

private:
    HRESULT DeliverImage(std::vector<BYTE>) override { return S_OK; }

    qv::consumer::ConsumerCore m_core;
    qv::consumer::ReplyChannelPtr m_channel;
};

// One message posted to the main window ('M') or the progress dialog ('P'),
// with its payload described.
struct Posted {
    char window = '?';
    UINT message = 0;
    WPARAM wParam = 0;
    std::string payload;

    bool operator==(const Posted&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Posted& posted) {
    return out << posted.window << " WM_USER+" << (posted.message - WM_USER) << " w=" << posted.wParam << " "
               << posted.payload;
}

inline std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Describes and frees the payload of a message the tray object posts.
inline std::string TakePayload(UINT message, LPARAM lParam) {
    if (lParam == 0) return "";
    if (message == QV_WM_MODIFYANDSHOWDIALOG) {
        std::unique_ptr<CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>> events(
            reinterpret_cast<CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>*>(lParam));
        std::string text = "events";
        for (POSITION position = events->GetHeadPosition(); position != nullptr;) {
            const auto& event = events->GetNext(position);
            text += " " + std::to_string(event.code) + ":" + Narrow(event.details.Str());
        }
        return text;
    }
    if (message == QV_WM_INSTALLPROGRESS) {
        std::unique_ptr<CQVInstallProgressUpdate> update(reinterpret_cast<CQVInstallProgressUpdate*>(lParam));
        return Narrow(update->status) + "|" + Narrow(update->detail) + "|" + std::to_string(update->percent) + "|" +
               std::to_string(update->timestamp);
    }
    if (message == QV_WM_PLUGINTEXT) {
        std::unique_ptr<CStringW> text(reinterpret_cast<CStringW*>(lParam));
        return Narrow(text->Str());
    }
    return "unexpected payload";
}

// The main window and the progress dialog of the calling thread.
inline bool CreateTrayWindows() {
    qv::tray::RegisterTrayTemplates();
    return CreateMainDialog(nullptr, nullptr) && CQVTrayMainDialog::ProgressDialog() != nullptr;
}

// The tray's messages waiting in the calling thread's queue, in order; other
// messages are dispatched.
inline std::vector<Posted> DrainPosted() {
    std::vector<Posted> posted;
    const CQVTrayMainDialog* main = CQVTrayMainDialog::Instance();
    const CQVTrayProgressDialog* progress = CQVTrayMainDialog::ProgressDialog();
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        const bool tray = msg.message >= WM_USER + 100 && msg.message <= WM_USER + 417;
        const char window = main != nullptr && msg.hwnd == main->m_hWnd                 ? 'M'
                            : progress != nullptr && msg.hwnd == progress->m_hWnd ? 'P'
                                                                                      : '?';
        if (tray && window != '?') {
            posted.push_back({window, msg.message, msg.wParam, TakePayload(msg.message, msg.lParam)});
        } else {
            ::DispatchMessageW(&msg);
        }
    }
    return posted;
}

}  // namespace traytest
