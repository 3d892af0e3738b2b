/*
 * Right-clicks the first listed notification icon over the automation channel and returns the menu
 * answer once it offers a wanted item. Each attempt lists the icons afresh, so an icon or item
 * that appears late is still found until the limit passes.
 */
#include "driver/icon_menu.h"

#include "driver/wait_until.h"

namespace qv::driver {

namespace {

// No answer, or one without an "ok" field, counts as failure.
bool Ok(const std::optional<nlohmann::json>& answer) { return answer && answer->value("ok", false); }

}  // namespace

std::optional<nlohmann::json> OpenIconMenuWith(AutomationClient& client,
                                               const std::function<bool(const nlohmann::json& item)>& wanted,
                                               std::chrono::milliseconds limit) {
    std::optional<nlohmann::json> menu;
    const bool offered = WaitUntil(
        [&] {
            const auto icons = client.Call({{"command", "icons"}});
            if (!Ok(icons) || (*icons)["icons"].empty()) return false;
            const auto& icon = (*icons)["icons"][0];
            if (!Ok(client.Call(
                    {{"command", "icon-click"}, {"window", icon["window"]}, {"id", icon["id"]}, {"gesture", "right"}})))
                return false;
            menu = client.Call({{"command", "menu"}});
            if (!Ok(menu)) return false;
            // An empty function accepts whatever menu opened, even one without enabled items.
            if (!wanted) return true;
            for (const auto& item : (*menu)["menu"]["items"]) {
                if (!item.value("separator", false) && item.value("enabled", false) && wanted(item)) return true;
            }
            // The unsuitable menu is cancelled before the next attempt clicks the icon again.
            client.Call({{"command", "choose"}, {"cancel", true}});
            return false;
        },
        limit);
    if (!offered) return std::nullopt;
    return menu;
}

}  // namespace qv::driver
