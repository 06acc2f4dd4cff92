// main_window: the WebWindow labelled "main", when it exists.
#pragma once

#include <optional>

#include "framework/window.h"

namespace talvexia {
std::optional<fw::WebWindow> main_window(const fw::AppRef& app);
void show_and_focus(const std::optional<fw::WebWindow>& window);
}  // namespace talvexia
