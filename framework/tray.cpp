/*
 * Creates menus and tray icons through send_to_event_loop() and records each new icon in a list
 * held by the application. That list is used under trays_mutex, while an entry is shared between
 * the list and the TrayRefs handed out for it.
 */
#include "framework/tray.h"

#include "framework/app_inner.h"

namespace fw {

const std::string& TrayRef::id() const { return entry_->id; }

Result<MenuItem> create_menu_item(const AppRef& app, std::string id, std::string text, bool enabled,
                                  std::optional<std::string> accelerator) {
  // The captures by reference rely on this call not returning before the lambda is done with them.
  return send_to_event_loop(app, [&] {
    return MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)};
  });
}

Result<Menu> create_menu(const AppRef& app, std::vector<MenuItem> items) {
  return send_to_event_loop(app, [&] { return Menu{std::move(items)}; });
}

Result<TrayRef> create_tray_icon(const AppRef& app, TrayIconAttributes attributes) {
  AppInner& inner = app.inner();
  auto made = send_to_event_loop(app, [&]() -> Result<std::unique_ptr<TrayIconBackend>> {
    return inner.backend->create_tray_icon(app, attributes);
  });
  if (!made) return std::move(made).take_error();
  // The outer result tells whether the call through the event loop succeeded, the inner one
  // whether the backend made the icon.
  if (!made.value()) return std::move(made.value()).take_error();
  auto entry = std::make_shared<TrayEntry>();
  entry->id = attributes.id;
  entry->backend = std::move(made.value().value());
  {
    std::lock_guard lock(inner.trays_mutex);
    // The entry is complete before it is published, so a search never meets one without its id.
    inner.trays.push_back(entry);
  }
  return TrayRef(app, std::move(entry));
}

std::optional<TrayRef> find_tray_by_id(const AppRef& app, std::string_view id) {
  AppInner& inner = app.inner();
  std::lock_guard lock(inner.trays_mutex);
  for (const auto& entry : inner.trays) {
    if (entry->alive && entry->id == id) return TrayRef(app, entry);
  }
  return std::nullopt;
}

Result<void> change_tray_tooltip(const TrayRef& tray, const std::string& tooltip) {
  auto entry = tray.entry();
  auto outcome = send_to_event_loop(tray.app(), [entry, tooltip]() -> Result<void> {
    // Tested inside the posted lambda, because the icon may go away while the call is waiting.
    if (!entry->alive || !entry->backend) return make_error("the tray icon is gone");
    return entry->backend->set_tooltip(tooltip);
  });
  if (!outcome) return std::move(outcome).take_error();
  return std::move(outcome).value();
}

}  // namespace fw
