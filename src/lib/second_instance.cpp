#include "lib/second_instance.h"

#include "lib/main_window.h"

namespace talvexia {

void on_second_instance(const fw::AppRef& app, std::vector<std::string>, std::string) {
  show_and_focus(main_window(app));
}

}  // namespace talvexia
