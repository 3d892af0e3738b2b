// Dialog templates registered by id, dialog units and recorded message boxes.
#include <deque>
#include <map>
#include <mutex>

#include "win/dialog.h"
#include "win/utf.h"

namespace {

// Keeps the process-wide state behind dialogs: templates by id, and a log of message boxes with
// the answers prepared for them. Templates are registered first and looked up when a dialog is
// created. MessageBoxW shows nothing and does not wait; it records the call and returns the next
// scripted answer, or the first button of its type. The functions that touch this state go through
// Book() and hold its lock while they do. Dialog unit conversion sits beside it and uses no shared
// state.
struct DialogBook {
    std::mutex lock;
    std::map<WORD, qv::ui::DialogTemplate> templates;
    std::deque<int> scriptedAnswers;
    std::vector<qv::ui::MessageBoxCall> messageBoxes;
};

DialogBook& Book() {
    static DialogBook* book = new DialogBook;  // outlives late users at exit
    return *book;
}

int FirstButtonOf(UINT type) {
    // The low four bits hold the button set, so icon and default-button flags do not disturb the
    // choice. MB_OK and MB_OKCANCEL both reach the default and answer IDOK.
    switch (type & 0xF) {
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
        return IDYES;
    case MB_RETRYCANCEL:
        return IDRETRY;
    default:
        return IDOK;
    }
}

}  // namespace

namespace qv::ui {

void RegisterDialogTemplate(const DialogTemplate& dialogTemplate) {
    DialogBook& book = Book();
    std::lock_guard<std::mutex> guard(book.lock);
    // Registering an id again replaces the earlier template.
    book.templates[dialogTemplate.id] = dialogTemplate;
}

bool FindDialogTemplate(WORD id, DialogTemplate* out) {
    DialogBook& book = Book();
    std::lock_guard<std::mutex> guard(book.lock);
    auto it = book.templates.find(id);
    if (it == book.templates.end()) return false;
    // The caller gets a copy and can use it after the lock is released. A null out turns the call
    // into a test for existence.
    if (out) *out = it->second;
    return true;
}

void ScriptMessageBoxAnswer(int answer) {
    DialogBook& book = Book();
    std::lock_guard<std::mutex> guard(book.lock);
    book.scriptedAnswers.push_back(answer);
}

std::vector<MessageBoxCall> MessageBoxCalls() {
    DialogBook& book = Book();
    std::lock_guard<std::mutex> guard(book.lock);
    return book.messageBoxes;
}

void ClearMessageBoxCalls() {
    DialogBook& book = Book();
    std::lock_guard<std::mutex> guard(book.lock);
    book.messageBoxes.clear();
    // Unused answers go too, or they would be handed to later, unrelated message boxes.
    book.scriptedAnswers.clear();
}

}  // namespace qv::ui

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    DialogBook& book = Book();
    std::lock_guard<std::mutex> guard(book.lock);
    qv::ui::MessageBoxCall call;
    call.owner = owner;
    if (text) call.text = qv::WideView(text);
    if (caption) call.caption = qv::WideView(caption);
    call.type = type;
    call.answer = FirstButtonOf(type);
    // Answers are used up in the order they were scripted, one per call, without checking that the
    // box has such a button.
    if (!book.scriptedAnswers.empty()) {
        call.answer = book.scriptedAnswers.front();
        book.scriptedAnswers.pop_front();
    }
    book.messageBoxes.push_back(call);
    return call.answer;
}

BOOL MapDialogRect(HWND, LPRECT rect) {
    if (!rect) return FALSE;
    // Horizontal units are quarters of the base width, vertical ones eighths of the base height: x
    // = 4 and y = 8 each give one full base unit. Multiplying before dividing keeps the fraction,
    // so x = 6 gives one and a half base units, cut to whole pixels.
    rect->left = rect->left * qv::ui::kDialogBaseUnitX / 4;
    rect->right = rect->right * qv::ui::kDialogBaseUnitX / 4;
    rect->top = rect->top * qv::ui::kDialogBaseUnitY / 8;
    rect->bottom = rect->bottom * qv::ui::kDialogBaseUnitY / 8;
    return TRUE;
}

LONG GetDialogBaseUnits() {
    return static_cast<LONG>(MAKELONG(qv::ui::kDialogBaseUnitX, qv::ui::kDialogBaseUnitY));
}
