// The fifteen page commands.
#pragma once

#include "shell/shell.h"

namespace verdalune {

// Carries out the call when its name is one of the fifteen commands (compared
// byte for byte) and answers it exactly once before returning true. Any other
// name is left unanswered and gives false; the shell then answers it.
bool handle_command(shell::ShellHandle app, shell::CommandCall& call);

}  // namespace verdalune
