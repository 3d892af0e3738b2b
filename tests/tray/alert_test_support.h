// What the alert tests share: a hub stand-in that hosts the holders the
// listener registers, a listener whose main window is a window of the test
// thread and whose desktop actions are recorded, and alert texts.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "capturing_interop.h"
#include "core/alert_holder.h"
#include "core/alert_listener.h"
#include "remoting/objects/idl_object.h"
#include "ui/tray_messages.h"
#include "win/window.h"

namespace qv::test {

// Registers hosted objects as the hub does (attached under the name given)
// and, asked to remove one, stops it and drops its reference.
class HostingInterop : public CapturingInterop {
public:
    ~HostingInterop() {
        for (auto& [name, object] : m_objects) object->Release();
    }
    HRESULT AddObject(IUnknown* object, LPCWSTR name, LPCWSTR category) override {
        IQVIDLObject* hosted = nullptr;
        if (FAILED(object->QueryInterface(IID_IQVIDLObject, reinterpret_cast<void**>(&hosted)))) return E_NOINTERFACE;
        hosted->Attach(static_cast<IQVInterop*>(this), category, name);
        std::lock_guard<std::mutex> lock(m_lock);
        m_objects[name] = hosted;
        return S_OK;
    }
    HRESULT AddPendingClassName(LPCWSTR name) override {
        IQVIDLObject* hosted = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_removed.push_back(name);
            const auto found = m_objects.find(name);
            if (found == m_objects.end()) return S_OK;
            hosted = found->second;
            m_objects.erase(found);
        }
        hosted->Stop();
        hosted->Release();
        return S_OK;
    }
    std::vector<std::u16string> Registered() {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::u16string> names;
        for (auto& [name, object] : m_objects) names.push_back(name);
        return names;
    }
    std::vector<std::u16string> Removed() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_removed;
    }

private:
    std::mutex m_lock;
    std::map<std::u16string, IQVIDLObject*> m_objects;
    std::vector<std::u16string> m_removed;
};

// A listener whose main window is `window` and whose timers, browser and
// main user interface are recorded instead of reached.
class RecordingListener : public CQVTrayAlertListener {
public:
    HWND window = nullptr;
    bool gameMode = false;
    std::mutex lock;
    std::vector<std::string> actions;

    std::vector<std::string> Actions() {
        std::lock_guard<std::mutex> guard(lock);
        return actions;
    }

protected:
    HWND MainWindow() override { return window; }
    bool GameMode() override { return gameMode; }
    void ArmNotificationTimer(UINT periodMs) override { Record("timer " + std::to_string(periodMs)); }
    void StopNotificationTimer() override { Record("kill timer"); }
    bool OpenUrl(LPCWSTR url) override {
        Record("open " + qv::ToUtf8(url));
        return true;
    }
    void LaunchMainUI() override { Record("main ui"); }

private:
    void Record(std::string action) {
        std::lock_guard<std::mutex> guard(lock);
        actions.push_back(std::move(action));
    }
};

// A hidden window of the calling thread that stands for the main window.
inline HWND MakeMainWindowStandIn() {
    return CreateWindowExW(0, u"STATIC", u"main", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

// The messages in `first`..`last` posted to `window`, taken off the queue.
inline std::vector<MSG> TakePosted(HWND window, UINT first = WM_USER, UINT last = WM_USER + 0x7FFF) {
    std::vector<MSG> taken;
    MSG message;
    while (PeekMessageW(&message, window, first, last, PM_REMOVE)) taken.push_back(message);
    return taken;
}

// An alert record as the service publishes it.
inline qvidl_framework::QVAlert MakeAlert(const char16_t* alertId, INT type, INT state, const char16_t* sid = u"") {
    qvidl_framework::QVAlert alert;
    alert.alertData.AddTail(CStringW(u"Title"));
    alert.alertData.AddTail(CStringW(u"Text"));
    alert.alertId = alertId;
    alert.alertType = type;
    alert.alertState = state;
    alert.alertUserSID = sid;
    alert.responseObjectId = u"Responder";
    return alert;
}

inline std::u16string Text(const CQVSerializable& record) {
    std::u16string text;
    record.SerializeToString(text);
    return text;
}

}  // namespace qv::test
