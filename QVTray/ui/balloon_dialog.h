// CQVTrayBalloonDialog: a fading notification balloon.
#pragma once

#include "remoting/interop/iqv_interop.h"
#include "win/atl_app.h"
#include "win/atl_window.h"

// FIXME: an empty dialog until its pages are built.
class CQVTrayBalloonDialog : public CDialogImpl<CQVTrayBalloonDialog>, public CMessageFilter {
public:
    enum { IDD = 317 };

    explicit CQVTrayBalloonDialog(IQVInterop* interop = nullptr) : m_interop(interop) {}
    ~CQVTrayBalloonDialog() override = default;

    BOOL PreTranslateMessage(MSG*) override { return FALSE; }

    BEGIN_MSG_MAP(CQVTrayBalloonDialog)
    END_MSG_MAP()

protected:
    IQVInterop* m_interop = nullptr;
};
