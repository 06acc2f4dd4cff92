// One launcher per asynchronous command: each moves the whole call into a
// detached task of the run time, where the body reads its own arguments,
// does its work and answers.
#pragma once

#include "framework/command.h"

namespace talvexia {

void launch_get_credential(fw::CommandCall call);
void launch_save_credential(fw::CommandCall call);
void launch_delete_credential(fw::CommandCall call);
void launch_enable_autostart(fw::CommandCall call);
void launch_disable_autostart(fw::CommandCall call);
void launch_is_autostart_enabled(fw::CommandCall call);
void launch_wait_for_oauth_callback(fw::CommandCall call);

}  // namespace talvexia
