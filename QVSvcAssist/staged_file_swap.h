// Putting staged upgrade files in place: X.new replaces X, X.delete removes X.
#pragma once

#include <string>

namespace qv::svcassist {

// Applies every staged file below `root` (which ends in a separator): all
// ".new" files first, then all ".delete" files, each group in search order.
// A ".new" file is tried 10 times, a second apart; the target it replaces is
// moved aside meanwhile and put back when every try failed, so a failed
// update leaves the old file and the staged one for the next run. True in
// `serviceProgramReplaced` when a target named "QVConsumerService.exe" (in
// any case) was replaced.
void ApplyStagedFiles(const std::u16string& root, bool& serviceProgramReplaced);

}  // namespace qv::svcassist
