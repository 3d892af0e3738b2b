// The application classes of WTL: message loops with message filters and
// idle handlers, the application module that keeps one loop per thread, and
// CUpdateUI for the state of child-window commands.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "win/atl_window.h"
#include "win/kernel.h"
#include "win/utf.h"

class CMessageFilter {
public:
    virtual ~CMessageFilter() = default;
    virtual BOOL PreTranslateMessage(MSG* message) = 0;
};

class CIdleHandler {
public:
    virtual ~CIdleHandler() = default;
    virtual BOOL OnIdle() = 0;
};

// A thread's message loop. Filters are asked newest first; a filter or idle
// handler may remove itself (or another) while it runs.
class CMessageLoop {
public:
    virtual ~CMessageLoop() = default;

    BOOL AddMessageFilter(CMessageFilter* filter) { return Add(filters_, filter); }
    BOOL RemoveMessageFilter(CMessageFilter* filter) { return Remove(filters_, filter); }
    BOOL AddIdleHandler(CIdleHandler* handler) { return Add(idleHandlers_, handler); }
    BOOL RemoveIdleHandler(CIdleHandler* handler) { return Remove(idleHandlers_, handler); }

    // Until WM_QUIT; returns its exit code (-1 when reading the queue fails).
    int Run() {
        bool doIdle = true;
        int idleCount = 0;
        for (;;) {
            while (doIdle && !::PeekMessageW(&m_msg, nullptr, 0, 0, PM_NOREMOVE)) {
                if (!OnIdle(idleCount++)) doIdle = false;
            }
            const BOOL got = ::GetMessageW(&m_msg, nullptr, 0, 0);
            // An error would repeat for ever: end the loop instead.
            if (got == -1) return -1;
            if (!got) break;
            if (!PreTranslateMessage(&m_msg)) {
                ::TranslateMessage(&m_msg);
                ::DispatchMessageW(&m_msg);
            }
            if (IsIdleMessage(&m_msg)) {
                doIdle = true;
                idleCount = 0;
            }
        }
        return static_cast<int>(m_msg.wParam);
    }

    virtual BOOL PreTranslateMessage(MSG* message) {
        for (std::size_t i = filters_.size(); i-- > 0;) {
            if (i >= filters_.size()) continue;
            CMessageFilter* filter = filters_[i];
            if (filter && filter->PreTranslateMessage(message)) return TRUE;
        }
        return FALSE;
    }

    virtual BOOL OnIdle(int /*idleCount*/) {
        for (std::size_t i = 0; i < idleHandlers_.size(); ++i)
            if (CIdleHandler* handler = idleHandlers_[i]) handler->OnIdle();
        return FALSE;
    }

    static BOOL IsIdleMessage(const MSG* message) {
        switch (message->message) {
        case WM_MOUSEMOVE:
        case WM_NCMOUSEMOVE:
        case WM_PAINT:
        case WM_TIMER:
            return FALSE;
        default:
            return TRUE;
        }
    }

    MSG m_msg{};

private:
    template <typename P>
    static BOOL Add(std::vector<P*>& list, P* item) {
        if (!item) return FALSE;
        list.push_back(item);
        return TRUE;
    }
    template <typename P>
    static BOOL Remove(std::vector<P*>& list, P* item) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it != item) continue;
            list.erase(it);
            return TRUE;
        }
        return FALSE;
    }

    std::vector<CMessageFilter*> filters_;
    std::vector<CIdleHandler*> idleHandlers_;
};

// The application module: one message loop per thread. Thread-safe.
class CAppModule {
public:
    HRESULT Init(void* /*objectMap*/, HINSTANCE instance, const GUID* /*libraryId*/ = nullptr) {
        std::lock_guard<std::mutex> guard(lock_);
        instance_ = instance ? instance : qv::ui::detail::ModuleInstance();
        return S_OK;
    }
    void Term() {
        std::lock_guard<std::mutex> guard(lock_);
        loops_.clear();
    }
    // One loop per thread: a second one for the same thread is refused.
    BOOL AddMessageLoop(CMessageLoop* loop) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!loop || loops_.count(::GetCurrentThreadId())) return FALSE;
        loops_[::GetCurrentThreadId()] = loop;
        return TRUE;
    }
    BOOL RemoveMessageLoop() {
        std::lock_guard<std::mutex> guard(lock_);
        return loops_.erase(::GetCurrentThreadId()) ? TRUE : FALSE;
    }
    CMessageLoop* GetMessageLoop(DWORD threadId = ::GetCurrentThreadId()) const {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = loops_.find(threadId);
        return it == loops_.end() ? nullptr : it->second;
    }
    HINSTANCE GetModuleInstance() const { return instance_; }
    HINSTANCE GetResourceInstance() const { return instance_; }
    LONG Lock() { return ++lockCount_; }
    LONG Unlock() { return --lockCount_; }
    LONG GetLockCount() const { return lockCount_; }

private:
    mutable std::mutex lock_;
    std::map<DWORD, CMessageLoop*> loops_;
    HINSTANCE instance_ = nullptr;
    std::atomic<LONG> lockCount_{0};
};

// --- CUpdateUI ------------------------------------------------------------------------

constexpr WORD UPDUI_MENUPOPUP = 0x0001;
constexpr WORD UPDUI_MENUBAR = 0x0002;
constexpr WORD UPDUI_CHILDWINDOW = 0x0004;
constexpr WORD UPDUI_TOOLBAR = 0x0008;
constexpr WORD UPDUI_STATUSBAR = 0x0010;

struct UpdateUIMapEntry {
    WORD id = 0;
    WORD type = 0;
};

#define BEGIN_UPDATE_UI_MAP(thisClass)                 \
    static const UpdateUIMapEntry* GetUpdateUIMap() { \
        static const UpdateUIMapEntry theMap[] = {
#define UPDATE_ELEMENT(nID, wType) {static_cast<WORD>(nID), static_cast<WORD>(wType)},
#define END_UPDATE_UI_MAP()                  \
    { static_cast<WORD>(-1), 0 }             \
    }                                        \
    ;                                        \
    return theMap;                           \
    }

// Keeps the wanted state of the commands in the update map and applies it
// to the child windows of the registered containers on UIUpdateChildWindows.
// FIXME: menu and toolbar elements are kept but not applied; the tray uses
// only child windows and an empty map.
class CUpdateUIBase {
public:
    BOOL UIAddChildWindowContainer(HWND container) {
        if (!::IsWindow(container)) return FALSE;
        containers_.push_back(container);
        return TRUE;
    }
    BOOL UIEnable(int id, BOOL enable) { return Change(id, [&](State& s) { s.enabled = enable != FALSE; }); }
    BOOL UISetCheck(int id, int check) { return Change(id, [&](State& s) { s.check = check; }); }
    BOOL UISetText(int id, LPCWSTR text) {
        return Change(id, [&](State& s) {
            s.text = text ? std::u16string(qv::WideView(text)) : std::u16string();
            s.hasText = true;
        });
    }
    BOOL UIUpdateChildWindows() {
        for (auto& [id, state] : states_) {
            if (!state.dirty || !(TypeOf(id) & UPDUI_CHILDWINDOW)) continue;
            for (HWND container : containers_) {
                const HWND child = ::GetDlgItem(container, id);
                if (!child) continue;
                ::EnableWindow(child, state.enabled ? TRUE : FALSE);
                if (state.check >= 0) ::SendMessageW(child, BM_SETCHECK, static_cast<WPARAM>(state.check), 0);
                if (state.hasText) ::SetWindowTextW(child, state.text.c_str());
            }
            state.dirty = false;
        }
        return TRUE;
    }
    // The tray chains its message map here; menu updates are not made.
    BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD = 0) { return FALSE; }

protected:
    const UpdateUIMapEntry* map_ = nullptr;

private:
    struct State {
        bool enabled = true;
        int check = -1;
        bool hasText = false;
        std::u16string text;
        bool dirty = false;
    };
    WORD TypeOf(int id) const {
        for (const UpdateUIMapEntry* e = map_; e && e->id != static_cast<WORD>(-1); ++e)
            if (e->id == id) return e->type;
        return 0;
    }
    template <typename F>
    BOOL Change(int id, F change) {
        if (!TypeOf(id)) return FALSE;
        State& state = states_[id];
        change(state);
        state.dirty = true;
        return TRUE;
    }

    std::vector<HWND> containers_;
    std::map<int, State> states_;
};

template <class T>
class CUpdateUI : public CUpdateUIBase {
public:
    CUpdateUI() { map_ = T::GetUpdateUIMap(); }
};
