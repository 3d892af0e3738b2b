// Keys to characters and accelerator tables.
#include <map>
#include <mutex>
#include <vector>

#include "window_table.h"

using namespace qv::ui::detail;

namespace {

// Turns key messages into characters or commands. TranslateMessage works out the character for a
// key press and puts it at the front of the calling thread's posted messages, while
// TranslateAcceleratorW looks the message up in a table and sends WM_COMMAND to the window. A loop
// therefore tries accelerators first and translates what is left. The tables sit in one shared
// book behind its own lock, and modifier state is asked for at the time of the call.
struct AcceleratorBook {
    std::mutex lock;
    std::map<HACCEL, std::vector<ACCEL>> tables;
    std::uintptr_t next = 0x20000;
};

AcceleratorBook& Accelerators() {
    static AcceleratorBook* book = new AcceleratorBook;  // outlives late users at exit
    return *book;
}

// The character a key makes, 0 for none. Without a keyboard layout of its
// own the layer maps the keys of a US layout.
WCHAR CharacterOf(WPARAM key, bool shift, bool control) {
    // Letter keys arrive as capitals whatever Shift is doing. Control wins over Shift and gives
    // the control codes: 'C' becomes 'C' - 'A' + 1 = 3.
    if (key >= 'A' && key <= 'Z') {
        if (control) return static_cast<WCHAR>(key - 'A' + 1);
        return static_cast<WCHAR>(shift ? key : key - 'A' + 'a');
    }
    // Control with a key other than a letter makes no character, Enter and Tab included.
    if (control) return 0;
    if (key >= '0' && key <= '9' && !shift) return static_cast<WCHAR>(key);
    switch (key) {
    case VK_SPACE:
        return u' ';
    case VK_RETURN:
        return u'\r';
    case VK_BACK:
        return 0x08;
    case VK_TAB:
        return u'\t';
    case VK_ESCAPE:
        return 0x1B;
    case VK_OEM_COMMA:
        return shift ? u'<' : u',';
    case VK_OEM_MINUS:
        return shift ? u'_' : u'-';
    case VK_OEM_PERIOD:
        return shift ? u'>' : u'.';
    default:
        return 0;
    }
}

bool ModifiersMatch(BYTE flags, bool alt) {
    // The modifiers must match exactly: an entry for Ctrl+S without FSHIFT does not fire on
    // Ctrl+Shift+S.
    return ((flags & FSHIFT) != 0) == IsModifierDown(VK_SHIFT) &&
           ((flags & FCONTROL) != 0) == IsModifierDown(VK_CONTROL) && ((flags & FALT) != 0) == alt;
}

}  // namespace

BOOL TranslateMessage(const MSG* message) {
    if (!message) return FALSE;
    const UINT kind = message->message;
    if (kind != WM_KEYDOWN && kind != WM_SYSKEYDOWN) return kind == WM_KEYUP || kind == WM_SYSKEYUP;
    // Control is ignored for system keys, so a letter pressed with Alt gives the letter and not a
    // control code.
    const WCHAR character =
        CharacterOf(message->wParam, IsModifierDown(VK_SHIFT), kind == WM_KEYDOWN && IsModifierDown(VK_CONTROL));
    if (!character) return TRUE;
    // The copy keeps the window and lParam of the key press, so the character goes to the same
    // window.
    MSG made = *message;
    made.message = kind == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    made.wParam = character;
    auto lock = LockWindows();
    // The character is the next message the thread reads.
    if (qv::detail::ThreadRecord* self = qv::detail::CurrentThreadLocked()) {
        qv::detail::PostedQueue& posted = *self->queue.posted;
        // Taken while the window lock is held; code that needs both locks must keep this order to
        // avoid a deadlock.
        std::lock_guard<std::mutex> postedGuard(posted.lock);
        posted.messages.push_front(made);
        posted.Counted();
    }
    return TRUE;
}

HACCEL CreateAcceleratorTableW(LPACCEL entries, int count) {
    if (!entries || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    AcceleratorBook& book = Accelerators();
    std::lock_guard<std::mutex> guard(book.lock);
    const auto handle = reinterpret_cast<HACCEL>(book.next);
    // The counter just grows, so a destroyed table's handle is not handed out again: 0x20000, then
    // 0x20004 and so on.
    book.next += 4;
    // The entries are copied, so the caller may free its array afterwards.
    book.tables[handle].assign(entries, entries + count);
    return handle;
}

BOOL DestroyAcceleratorTable(HACCEL table) {
    AcceleratorBook& book = Accelerators();
    std::lock_guard<std::mutex> guard(book.lock);
    return book.tables.erase(table) ? TRUE : FALSE;
}

int TranslateAcceleratorW(HWND window, HACCEL table, LPMSG message) {
    if (!message || !IsWindow(window)) {
        SetLastError(message ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return 0;
    }
    const UINT kind = message->message;
    const bool isKey = kind == WM_KEYDOWN || kind == WM_SYSKEYDOWN;
    const bool isChar = kind == WM_CHAR || kind == WM_SYSCHAR;
    if (!isKey && !isChar) return 0;
    WORD command = 0;
    bool found = false;
    {
        // This block ends before the command is sent. The handler may create or destroy tables,
        // and would deadlock if the lock were still held.
        AcceleratorBook& book = Accelerators();
        std::lock_guard<std::mutex> guard(book.lock);
        auto it = book.tables.find(table);
        if (it == book.tables.end()) {
            SetLastError(ERROR_INVALID_ACCEL_HANDLE);
            return 0;
        }
        const bool alt = kind == WM_SYSKEYDOWN || kind == WM_SYSCHAR || IsModifierDown(VK_MENU);
        for (const ACCEL& entry : it->second) {
            const bool virtualKey = (entry.fVirt & FVIRTKEY) != 0;
            // FVIRTKEY entries match key presses and the others match characters, so 'A' as a key
            // and 'A' as a character stay apart. The first matching entry wins.
            if (virtualKey != isKey || entry.key != message->wParam) continue;
            // Character entries skip the modifier test.
            if (virtualKey && !ModifiersMatch(entry.fVirt, alt)) continue;
            command = entry.cmd;
            found = true;
            break;
        }
    }
    if (!found) return 0;
    // The high word 1 marks the command as coming from an accelerator. The return value below is 1
    // whatever the handler answers, and tells the loop not to process the message further.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(command, 1), 0);
    return 1;
}
