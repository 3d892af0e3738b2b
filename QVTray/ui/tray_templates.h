// The tray program's own dialog and menu templates, declared by id.
#pragma once

namespace qv::tray {

// Idempotent and thread-safe; called before any tray window is made.
void RegisterTrayTemplates();

}  // namespace qv::tray
