// Hands a checked help URL to the user's default browser.
#pragma once

#include <string>

namespace qv::svcassist {

// `url` has passed IsOpenableHelpUrl. False when no browser took it.
bool OpenHelpPage(const std::u16string& url);

}  // namespace qv::svcassist
