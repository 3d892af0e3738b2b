// CQVAlertDialog: an alert with its buttons and check boxes.
#pragma once

#include "remoting/interop/iqv_interop.h"
#include "win/atl_app.h"
#include "win/atl_window.h"

// FIXME: an empty dialog until its pages are built.
class CQVAlertDialog : public CDialogImpl<CQVAlertDialog>, public CMessageFilter {
public:
    enum { IDD = 268 };

    explicit CQVAlertDialog(IQVInterop* interop = nullptr) : m_interop(interop) {}
    ~CQVAlertDialog() override = default;

    BOOL PreTranslateMessage(MSG*) override { return FALSE; }

    BEGIN_MSG_MAP(CQVAlertDialog)
    END_MSG_MAP()

protected:
    IQVInterop* m_interop = nullptr;
};
