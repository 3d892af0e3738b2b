// CQVTrayExitDialog: the shut-down question.
#pragma once

#include "remoting/interop/iqv_interop.h"
#include "win/atl_app.h"
#include "win/atl_window.h"

// FIXME: an empty dialog until its pages are built.
class CQVTrayExitDialog : public CDialogImpl<CQVTrayExitDialog>, public CMessageFilter {
public:
    enum { IDD = 268 };

    explicit CQVTrayExitDialog(IQVInterop* interop = nullptr) : m_interop(interop) {}
    ~CQVTrayExitDialog() override = default;

    // The answer that goes on with the shut-down.
    static constexpr INT_PTR kExitChoice = 1525;
    // FIXME: answers the exit choice without asking until the dialog is built.
    INT_PTR DoModal(HWND = nullptr, LPARAM = 0) { return kExitChoice; }

    BOOL PreTranslateMessage(MSG*) override { return FALSE; }

    BEGIN_MSG_MAP(CQVTrayExitDialog)
    END_MSG_MAP()

protected:
    IQVInterop* m_interop = nullptr;
};
