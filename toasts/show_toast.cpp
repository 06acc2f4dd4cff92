/*
 * Runs one toast from request to outcome: limits, ID, handlers, sound, image, then the show. Only
 * a text over its limit or a failure of the toast layer fails the request; a missing sound or
 * image is logged and the toast goes on without it. The completion callback owns copies of what it
 * needs, because it may run after the calling function has returned. On success it stores the
 * handlers in the shared sessions before telling the caller.
 */
#include "toasts/show_toast.h"

#include <system_error>

#include "framework/paths.h"
#include "toasts/file_url.h"
#include "toasts/toast_document.h"
#include "toasts/toast_handlers.h"
#include "toasts/user_model_id.h"

namespace talvexia {
namespace {

constexpr const char* kLogTag = "[Notification] ";

void log_line(const std::string& line) { fw::print_line(kLogTag + line); }

// Only the success of the query counts, so a folder passes too. The error_code overload reports
// failure without throwing.
bool path_has_metadata(const std::filesystem::path& path) {
  std::error_code error;
  (void)std::filesystem::status(path, error);
  return !error;
}

// Starts the program's own sound; the toast itself is silent.
void play_toast_sound(const ToastEnvironment& environment) {
  if (!environment.resource_folder) {
    log_line("Failed to get resource dir: " + environment.resource_folder.error());
    return;
  }
  std::filesystem::path sound =
      fw::join_path(fw::join_path(environment.resource_folder.value(), "sounds"), "coin.wav");
  if (!path_has_metadata(sound)) {
    log_line("Sound file not found: " + fw::path_to_text(sound));
    return;
  }
  // Whether it plays is not the toast's concern.
  (void)environment.sound.play_file_async(sound);
  log_line("Playing custom sound: " + fw::path_to_text(sound));
}

// The logo's file URL, or nothing when the image is to be left out.
std::optional<std::string> accepted_image_url(const std::string& image_path) {
  if (!path_has_metadata(image_path)) {
    log_line("Image path doesn't exist: " + image_path);
    return std::nullopt;
  }
  // Existence alone is not enough: a relative "logo.png" found in the working directory passes the
  // check above, yet is refused here as not absolute.
  auto url = file_url_from_native_path(image_path);
  if (!url) {
    log_line("Failed to load image: " + url.error());
    return std::nullopt;
  }
  log_line("Added image: " + image_path);
  return std::move(url).value();
}

// The outcome callback is either called here, when no notifier can be had, or moved into the show,
// which then owns the call.
void show_on_layer(platform::ToastNotificationManager& toasts, std::string_view app_user_model_id,
                   const ToastContent& content,
                   const std::shared_ptr<ToastClickHandler>& click_handler,
                   const std::shared_ptr<ToastDismissalHandler>& dismissal_handler,
                   ToastShown shown) {
  auto notifier = toasts.create_toast_notifier_with_id(app_user_model_id);
  if (!notifier) return shown(std::move(notifier).take_error());
  auto toast = std::make_shared<platform::ToastNotification>(build_toast_document(content));
  // Attached before the show, so no event of the toast can be missed.
  toast->add_activated(click_handler);
  toast->add_dismissed(dismissal_handler);
  notifier.value()->show(toast, std::move(shown));
}

}  // namespace

// A title of exactly 500 bytes passes and one of 501 fails. When both texts are too long, only the
// title's error is reported.
fw::Result<void> check_text_limits(const std::string& title, const std::string& body) {
  if (title.size() > kMaxTitleBytes) return fw::make_error("Title too long (max 500 chars)");
  if (body.size() > kMaxBodyBytes) return fw::make_error("Body too long (max 2000 chars)");
  return {};
}

void show_job_toast(const ToastEnvironment& environment, JobToastRequest request, ToastShown done) {
  // Checked before anything is logged, played or built, so a refused request leaves no trace but
  // its error.
  if (auto limits = check_text_limits(request.title, request.body); !limits) {
    return done(std::move(limits));
  }

  // The view stays valid because it refers to one of the constant IDs, not to the executable's
  // path.
  std::string_view app_user_model_id = choose_user_model_id(environment.executable);
  log_line("Using AUMID: " + std::string(app_user_model_id));

  auto click_handler =
      std::make_shared<ToastClickHandler>(environment.app, std::move(request.click_data));
  auto dismissal_handler = std::make_shared<ToastDismissalHandler>();

  play_toast_sound(environment);

  // Title and body are moved out of the request here, so later steps must read them from the
  // content.
  ToastContent content{std::move(request.title), std::move(request.body), std::nullopt};
  if (request.image_path) content.image_url = accepted_image_url(*request.image_path);

  // Everything is captured by value, since environment and content may be gone when the layer
  // answers. The shared pointers keep both handlers alive until then.
  auto finish = [id = std::string(app_user_model_id), title = content.title, click_handler,
                 dismissal_handler, sessions = environment.sessions,
                 done = std::move(done)](fw::Result<void> shown) {
    if (!shown) {
      // The handlers go with this call; a started sound plays on.
      log_line("Toast failed: " + shown.error());
      return done(fw::make_error("Failed to show notification: " + shown.error()));
    }
    log_line("Toast shown successfully for: " + title);
    log_line("Manager leaked for callback persistence");
    // Stored before the caller hears of success, so a count of sessions taken in its callback
    // already includes this toast.
    sessions->keep(NotifierSession{id, click_handler, dismissal_handler});
    done({});
  };
  show_on_layer(environment.toasts, app_user_model_id, content, click_handler, dismissal_handler,
                std::move(finish));
}

}  // namespace talvexia
