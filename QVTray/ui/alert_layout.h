// One row item of an alert dialog's layout: the template item with the size
// and place the layout gives it, and the window made for it (not owned).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "remoting/contracts/records.h"
#include "ui/buttons/quad_state_button.h"

class CQVAlertLayoutItem : public qvidl_framework::QVAlertTemplateItem {
public:
    CQVAlertLayoutItem() = default;
    explicit CQVAlertLayoutItem(const qvidl_framework::QVAlertTemplateItem& item)
        : qvidl_framework::QVAlertTemplateItem(item) {}

    bool IsButton() const { return itemType == 1 || itemType == 2; }

    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    CQVQuadStateButton* control = nullptr;
};

namespace qv::tray {

// Fills each "%s" of `caption` (every "%S" first becomes "%s"), in order,
// with the next of `strings` from `*cursor`, which moves on. The text is
// put in literally, never used as a format, and the search goes on after
// it, so a "%s" inside an inserted text stays as it is.
std::u16string FillCaption(std::u16string caption, const std::vector<std::u16string>& strings, std::size_t* cursor);

// Where `item` goes in `list` (kept in row order, buttons after the other
// items of their row).
void InsertByRow(std::vector<CQVAlertLayoutItem*>& list, CQVAlertLayoutItem* item);

}  // namespace qv::tray
