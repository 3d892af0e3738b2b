// CQVTrayLoginDialog: the product account sign-in.
#pragma once

#include "remoting/interop/iqv_interop.h"
#include "win/atl_app.h"
#include "win/atl_window.h"

// FIXME: an empty dialog until its pages are built.
class CQVTrayLoginDialog : public CDialogImpl<CQVTrayLoginDialog>, public CMessageFilter {
public:
    enum { IDD = 380 };

    explicit CQVTrayLoginDialog(IQVInterop* interop = nullptr) : m_interop(interop) {}
    ~CQVTrayLoginDialog() override = default;

    BOOL PreTranslateMessage(MSG*) override { return FALSE; }

    BEGIN_MSG_MAP(CQVTrayLoginDialog)
    END_MSG_MAP()

protected:
    IQVInterop* m_interop = nullptr;
};
