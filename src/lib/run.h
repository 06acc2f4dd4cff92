// run: the program's entry. Assembles the framework with its plugins, the
// start-up hook and the command dispatcher, builds the generated context on
// its own thread, then hands the main thread to the event loop for good.
#pragma once

namespace talvexia {
[[noreturn]] void run();
}
