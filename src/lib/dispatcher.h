// dispatch_command: the application's only command handler. Recognises the
// ten commands by exact name, reads their arguments, runs the three
// synchronous ones at once and starts the seven asynchronous ones as tasks.
// show_windows_notification is answered when the toast layer has the outcome,
// which may come after the dispatcher has returned.
#pragma once

#include "framework/command.h"

namespace talvexia {

// True when `call` names one of the ten commands (it is then answered now, by
// the started task or by the toast layer); false leaves the call to the framework.
bool dispatch_command(fw::CommandCall& call);

// The synchronous command carried out here in full.
fw::Result<void> set_tray_tooltip(const fw::AppRef& app, const std::string& tooltip);

}  // namespace talvexia
