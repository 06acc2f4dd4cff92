/*
 * Runs an Xvfb child process for the lifetime of the object and learns its display number through
 * a pipe. The constructor blocks until Xvfb writes a line, so name_ is set only after the server
 * has reported. A failure on the way throws std::runtime_error.
 */
#include "private_display.h"

#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>

namespace tray_tests {

PrivateDisplay::PrivateDisplay() {
  GError* error = nullptr;
  int pipe_fds[2];
  if (!g_unix_open_pipe(pipe_fds, FD_CLOEXEC, &error)) {
    throw std::runtime_error("cannot make a pipe: " + fw::glib::take_message(error));
  }
  fw::glib::ObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
  // Xvfb picks a free display number itself and writes it to fd 3 when ready.
  g_subprocess_launcher_take_fd(launcher.get(), pipe_fds[1], 3);
  server_.reset(g_subprocess_launcher_spawn(launcher.get(), &error, "Xvfb", "-displayfd", "3", "-nolisten", "tcp",
                                            "-screen", "0", "1024x768x24", nullptr));
  // With a write end still open here, an Xvfb that died early would never cause an end of file,
  // and the read below would hang.
  launcher.reset();  // closes our copy of the write end
  if (!server_) {
    close(pipe_fds[0]);
    throw std::runtime_error("cannot start Xvfb: " + fw::glib::take_message(error));
  }
  fw::glib::ObjectPtr<GInputStream> in(g_unix_input_stream_new(pipe_fds[0], TRUE));
  fw::glib::ObjectPtr<GDataInputStream> lines(g_data_input_stream_new(in.get()));
  gchar* number = g_data_input_stream_read_line(lines.get(), nullptr, nullptr, &error);
  // The destructor does not run when a constructor throws, so the child is stopped and reaped
  // here.
  if (!number) {
    g_subprocess_send_signal(server_.get(), SIGTERM);
    g_subprocess_wait(server_.get(), nullptr, nullptr);
    throw std::runtime_error("Xvfb gave no display number: " + fw::glib::take_message(error));
  }
  name_ = std::string(":") + number;
  g_free(number);
}

PrivateDisplay::~PrivateDisplay() {
  if (server_) {
    g_subprocess_send_signal(server_.get(), SIGTERM);
    g_subprocess_wait(server_.get(), nullptr, nullptr);
  }
}

}  // namespace tray_tests
