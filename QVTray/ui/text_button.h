// CQVTextButton: a plain text button that blends into its dialog: it copies
// the owner's pixels under itself once and draws its caption over them in a
// colour and font per state, with the hand cursor while not normal. The
// process-wide shared font (normal state) is made once at start-up and
// deleted at shutdown. Main thread only, but for the shared font's calls.
#pragma once

#include <string>

#include "ui/buttons/quad_state_button.h"
#include "win/gdiplus.h"

class CQVTextButton : public CQVQuadStateButton {
public:
    CQVTextButton(HWND owner, HMODULE resources);
    ~CQVTextButton() override;

    // "Arial", 8 points scaled to the screen, regular, unit point.
    static void CreateSharedFont();
    static void DeleteSharedFont();
    static Gdiplus::Font* SharedFont();

    // Stores caption and colours, makes the fonts, sizes the button to the
    // caption in the shared font (200 x 15 without it) and creates it at
    // (0, 0) as a window of the owner.
    bool Create(LPCWSTR caption, COLORREF normal, COLORREF hot, COLORREF pressed, COLORREF disabled);

    SIZE GetSize() const override { return {m_width, m_height}; }
    void Paint() override;
    void UpdateCursor() override;
    const std::u16string& GetCaption() const { return m_caption; }

    BEGIN_MSG_MAP(CQVTextButton)
        CHAIN_MSG_MAP(CQVQuadStateButton)
    END_MSG_MAP()

private:
    void CopyOwnerBackground();

    std::u16string m_caption;
    COLORREF m_colours[4] = {};
    Gdiplus::Font* m_hotFont = nullptr;
    Gdiplus::Font* m_pressedFont = nullptr;
    Gdiplus::Font* m_disabledFont = nullptr;
    HBITMAP m_background = nullptr;
    HCURSOR m_hand = nullptr;
    HCURSOR m_previousCursor = nullptr;
};
