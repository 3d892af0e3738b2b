// The one request to the service's action broker that a switch, or a
// browser as the parent process, asks for.
#pragma once

#include "utilities/command_line_parser.h"

namespace qv::svcassist {

enum class Action { DefinitionUpdate, FullScan, QuickScan, CustomScan };

// "/update", then "/full", then "/quick"; anything else is the custom scan.
Action ChooseAction(const CQVCommandLineParser& parser);

// Sends the action's request and disconnects at once; results are not awaited.
void RequestAction(Action action);

}  // namespace qv::svcassist
