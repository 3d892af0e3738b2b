// Drives the sign-in dialog over the automation channel as a user would:
// types into its fields, clicks its buttons, waits for its states and saves
// its pictures. For the dialog in this process and in the tray program.
// Header-only; link nlohmann_json.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "automation_client.h"
#include "temp_machine_root.h"
#include "ui/login_dialog.h"

namespace qvtraytest {

class LoginDialogDriver {
public:
    static constexpr int kUserField = 1019;
    static constexpr int kPasswordField = 1020;

    explicit LoginDialogDriver(qv::test::AutomationClient& client) : m_client(client) {}

    nlohmann::json Call(const nlohmann::json& request) {
        const auto answer = m_client.Call(request);
        EXPECT_TRUE(answer.has_value() && answer->value("ok", false)) << request.dump();
        return answer.value_or(nlohmann::json::object());
    }
    // The first window, at any depth, with the control id `id`.
    std::optional<nlohmann::json> Find(int id) {
        return qv::test::FindWindowIn(Call({{"command", "windows"}})["windows"],
                                      [&](const nlohmann::json& w) { return w.value("id", 0) == id; });
    }
    // The dialog's own window, found by its text.
    std::optional<nlohmann::json> Dialog() {
        return qv::test::FindWindowIn(Call({{"command", "windows"}})["windows"], [](const nlohmann::json& w) {
            return w.value("text", "") == "Sign In" && w.value("visible", false) && w["children"].size() > 0;
        });
    }
    void Click(int id) {
        const auto control = Find(id);
        ASSERT_TRUE(control.has_value()) << "no control " << id;
        Call({{"command", "click-window"}, {"handle", (*control)["handle"]}});
    }
    void TypeInto(int id, const std::string& text) {
        Click(id);
        // The click is posted: keys go where the focus is when they are typed.
        ASSERT_TRUE(qv::test::WaitUntil([&] {
            const auto now = Find(id);
            return now && now->value("focus", false);
        }));
        for (int i = 0; i < 120; ++i) Call({{"command", "key"}, {"key", 0x08}});
        if (!text.empty()) Call({{"command", "type"}, {"text", text}});
    }
    // Signs in with the Sign In button, or with Enter in the password field.
    void SignIn(const std::string& user, const std::string& password, bool withEnter = false) {
        TypeInto(kUserField, user);
        TypeInto(kPasswordField, password);
        if (withEnter) {
            Call({{"command", "key"}, {"key", 0x0D}});
        } else {
            Click(CQVTrayLoginDialog::kSignInButton);
        }
    }
    // Idle again (the fields take input) with the error line, 413 pixels high.
    bool WaitForErrorLine() {
        return qv::test::WaitUntil([&] {
            const auto dialog = Dialog();
            const auto field = Find(kUserField);
            if (!dialog || !field || !field->value("enabled", false)) return false;
            const auto rect = (*dialog)["rect"];
            return rect[3].get<int>() - rect[1].get<int>() == 413;
        });
    }
    bool WaitUntilClosed() {
        return qv::test::WaitUntil([&] { return !Dialog().has_value(); });
    }
    void Picture(const std::filesystem::path& file) {
        const auto dialog = Dialog();
        ASSERT_TRUE(dialog.has_value());
        Call({{"command", "picture"}, {"handle", (*dialog)["handle"]}, {"path", file.string()}});
    }

private:
    qv::test::AutomationClient& m_client;
};

}  // namespace qvtraytest
