// Answers the main window's modal alert windows in place of a user and
// records what each showed: balloon or dialog, its kind, title and texts.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "ui/main_dialog.h"
#include "win/utf.h"

namespace qv::test {

// Stands in for the user behind the main dialog's modal alerts. While a ModalCapture lives, its
// Run is the installed modal runner: it turns a request into a ModalShown, stores that in one
// static State and hands back the answer given to the constructor. A test creates the capture,
// triggers the alert and then reads Shown(). Since State is shared and the destructor removes the
// runner, two captures must not overlap: the second would clear the first one's records.
struct ModalShown {
    bool balloon = false;
    INT kind = 0;
    HWND owner = nullptr;
    // The balloon's lines, or the template's rows as "kind:caption[:action]".
    std::vector<std::string> lines;
    std::string Title() const { return lines.empty() ? std::string() : lines.front(); }
};

class ModalCapture {
public:
    explicit ModalCapture(INT_PTR answer = 0) {
        State& state = Current();
        std::lock_guard<std::mutex> lock(state.lock);
        state.shown.clear();
        state.answer = answer;
        CQVTrayMainDialog::SetModalRunner(&Run);
    }
    ~ModalCapture() { CQVTrayMainDialog::SetModalRunner(nullptr); }
    ModalCapture(const ModalCapture&) = delete;
    ModalCapture& operator=(const ModalCapture&) = delete;

    // Returns a copy, so a test can inspect it while Run adds further records.
    std::vector<ModalShown> Shown() {
        std::lock_guard<std::mutex> lock(Current().lock);
        return Current().shown;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(Current().lock);
        Current().shown.clear();
    }

private:
    struct State {
        std::mutex lock;
        std::vector<ModalShown> shown;
        INT_PTR answer = 0;
    };
    static State& Current() {
        static State state;
        return state;
    }
    static INT_PTR Run(const CQVTrayMainDialog::ModalAlert& request) {
        ModalShown shown;
        shown.balloon = request.balloon;
        shown.kind = request.kind;
        shown.owner = request.owner;
        // A request that has both sources is recorded from its template alone.
        if (request.alertTemplate != nullptr) {
            for (POSITION at = request.alertTemplate->items.GetHeadPosition(); at != nullptr;) {
                const auto& item = request.alertTemplate->items.GetNext(at);
                // Type 4 goes to the front wherever it stands in the template, because Title()
                // reads the first line.
                if (item.itemType == 4) {
                    shown.lines.insert(shown.lines.begin(), qv::ToUtf8(item.caption.GetString()));
                    continue;
                }
                std::string line = std::to_string(item.itemType) + ":" + qv::ToUtf8(item.caption.GetString());
                // Type 1 "Allow" with action 2 becomes "1:Allow:2"; with action 0 or -1 it stays
                // "1:Allow".
                if (item.actionId > 0) line += ":" + std::to_string(item.actionId);
                shown.lines.push_back(line);
            }
        } else if (request.alert != nullptr) {
            for (POSITION at = request.alert->alertData.GetHeadPosition(); at != nullptr;) {
                shown.lines.push_back(qv::ToUtf8(request.alert->alertData.GetNext(at).GetString()));
            }
        }
        // Taken after the texts are converted, so the lock covers just the shared state.
        std::lock_guard<std::mutex> lock(Current().lock);
        Current().shown.push_back(shown);
        return Current().answer;
    }
};

}  // namespace qv::test
