// Tray icons and their menus. A tray icon is registered with the application
// under its id; the registry is searched under its lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/app_ref.h"

namespace fw {

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

struct Menu {
  std::vector<MenuItem> items;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayPosition {
  double x = 0, y = 0;
};
struct TrayRect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  std::string id;
  MouseButton button = MouseButton::Left;
  ButtonState button_state = ButtonState::Up;
  TrayPosition position;
  TrayRect rect;
};

struct TrayIconImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top-down, 4 bytes R,G,B,A per pixel
};

struct TrayIconAttributes {
  std::string id;
  TrayIconImage icon;
  std::string tooltip;
  std::optional<Menu> menu;
  bool menu_on_left_click = true;
  std::function<void(const AppRef&, const std::string& item_id)> on_menu_event;
  std::function<void(const AppRef&, const TrayIconEvent&)> on_tray_event;
};

// What the backend keeps for one live tray icon.
class TrayIconBackend {
 public:
  virtual ~TrayIconBackend() = default;
  virtual Result<void> set_tooltip(const std::string& tooltip) = 0;
};

struct TrayEntry;

// Handle of a tray icon; the icon stays registered while the application runs.
class TrayRef {
 public:
  TrayRef(AppRef app, std::shared_ptr<TrayEntry> entry) : app_(std::move(app)), entry_(std::move(entry)) {}
  const AppRef& app() const { return app_; }
  const std::shared_ptr<TrayEntry>& entry() const { return entry_; }
  const std::string& id() const;

 private:
  AppRef app_;
  std::shared_ptr<TrayEntry> entry_;
};

Result<MenuItem> create_menu_item(const AppRef& app, std::string id, std::string text, bool enabled,
                                  std::optional<std::string> accelerator);
Result<Menu> create_menu(const AppRef& app, std::vector<MenuItem> items);
Result<TrayRef> create_tray_icon(const AppRef& app, TrayIconAttributes attributes);

// The first live tray icon registered under exactly `id`.
std::optional<TrayRef> find_tray_by_id(const AppRef& app, std::string_view id);

// Sets the tooltip on the event loop and waits for the outcome.
Result<void> change_tray_tooltip(const TrayRef& tray, const std::string& tooltip);

}  // namespace fw
