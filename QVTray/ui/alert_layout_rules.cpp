/*
 * Fills the placeholders of captions from a list of strings and keeps item lists in row order,
 * without touching a window. BuildItemLists uses both on an item, first filling its caption and
 * then inserting it. Neither function keeps state of its own: the caller holds the cursor and the
 * list.
 */
#include "ui/alert_layout.h"

namespace qv::tray {

std::u16string FillCaption(std::u16string caption, const std::vector<std::u16string>& strings, std::size_t* cursor) {
    for (std::size_t at = caption.find(u"%S"); at != std::u16string::npos; at = caption.find(u"%S", at + 2)) {
        caption[at + 1] = u's';
    }
    std::size_t from = 0;
    // When the strings run out, a remaining "%s" stays in the caption as text.
    while (*cursor < strings.size()) {
        const std::size_t at = caption.find(u"%s", from);
        if (at == std::u16string::npos) break;
        const std::u16string& text = strings[(*cursor)++];
        caption.replace(at, 2, text);
        from = at + text.size();
    }
    return caption;
}

void InsertByRow(std::vector<CQVAlertLayoutItem*>& list, CQVAlertLayoutItem* item) {
    for (std::size_t i = list.size(); i-- > 0;) {
        if (list[i]->row == item->row) {
            // Within the row: from the start, the first item not of a smaller row decides.
            std::size_t first = 0;
            while (first < list.size() && list[first]->row < item->row) ++first;
            if (item->IsButton()) {
                std::size_t at = first;
                while (at < list.size() && list[at]->row <= item->row) ++at;
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), item);
                return;
            }
            // list[first] exists, because an item of this row was found above. With texts A and B
            // in the row, a new text C goes between them.
            const CQVAlertLayoutItem* decider = list[first];
            const bool before = decider->row > item->row || decider->IsButton();
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(before ? first : first + 1), item);
            return;
        }
        if (list[i]->row < item->row) {
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i + 1), item);
            return;
        }
    }
    list.insert(list.begin(), item);
}

}  // namespace qv::tray
