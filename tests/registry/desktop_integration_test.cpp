// The desktop files that mirror the registry: Run-key texts as XDG autostart
// entries, URL schemes as URL-handler entries that are the scheme's default,
// with Exec lines that a launcher turns back into exactly the stored program.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include "registry/temp_user_dirs.h"

namespace {

using namespace platform;
using namespace registry_test;

// Writes registry values and checks the desktop files that follow from them: autostart entries for
// Run values, and for a URL scheme a handler entry plus its line in mimeapps.list. Control runs
// one way, from a registry write or deletion to the files, which the tests then read as text,
// through GKeyFile or as a launcher would split them. The fixture holds the temporary user folders
// that these paths lie in. A scheme needs both its "URL Protocol" value and an open command, and
// taking either away removes the handler and the default again.
constexpr const char* kSchemeKey = "Software\\Classes\\brisqueltane";
constexpr const char* kCommandKey = "Software\\Classes\\brisqueltane\\shell\\open\\command";
constexpr const char* kHandlerId = "talvexia.url.brisqueltane.desktop";

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// TempUserDirs and no entries from another one.
class DesktopIntegration : public ::testing::Test {
 protected:
  fs::path handler_file() const { return dirs_.data_home() / "applications" / kHandlerId; }
  fs::path mimeapps() const { return dirs_.config_home() / "mimeapps.list"; }

  // Gives nullopt both when the list cannot be loaded and when it has no line for the scheme. The
  // value comes back whole, so a list of several ids would not equal kHandlerId.
  std::optional<std::string> default_for_scheme() const {
    GKeyFile* list = g_key_file_new();
    std::optional<std::string> id;
    if (g_key_file_load_from_file(list, mimeapps().c_str(), G_KEY_FILE_NONE, nullptr)) {
      // The string belongs to the caller, so it is copied into id before g_free.
      if (gchar* value =
              g_key_file_get_string(list, "Default Applications", "x-scheme-handler/brisqueltane", nullptr)) {
        id = value;
        g_free(value);
      }
    }
    g_key_file_free(list);
    return id;
  }

  // As the shell registers its scheme at start-up.
  void register_scheme(const std::string& command) {
    // The command is written last, when the class already carries its "URL Protocol" mark. A
    // failed assertion leaves only this helper, not the test that called it.
    ASSERT_EQ(write_value(kSchemeKey, "", REG_SZ, reg_text_data("URL:ai.talvexia.windows protocol")), ERROR_SUCCESS);
    ASSERT_EQ(write_value(kSchemeKey, "URL Protocol", REG_SZ, reg_text_data("")), ERROR_SUCCESS);
    ASSERT_EQ(write_value(kCommandKey, "", REG_SZ, reg_text_data(command)), ERROR_SUCCESS);
  }

  TempUserDirs dirs_;
};

TEST_F(DesktopIntegration, AutostartEntryFollowsTheRunValue) {
  const fs::path entry = dirs_.autostart_entry("Talvexia");
  const std::string path = "/opt/Talvexia Beta/talvexia";
  // The lambda returns nothing because ASSERT_EQ can only be used in a function returning void.
  const auto set = [](std::uint32_t type, const std::vector<std::byte>& data) {
    ASSERT_EQ(write_value(kRunKey, "Talvexia", type, data), ERROR_SUCCESS);
  };

  set(REG_SZ, reg_text_data(path));
  EXPECT_EQ(exec_arguments(entry), std::vector<std::string>{path});
  EXPECT_EQ(desktop_entry_string(entry, "Type"), "Application");
  EXPECT_EQ(desktop_entry_string(entry, "Name"), "Talvexia");
  // The line feeds on both sides pin down the complete line, with the quotes that the space in the
  // folder name calls for.
  EXPECT_NE(read_file(entry).find("\nExec=\"/opt/Talvexia Beta/talvexia\"\n"), std::string::npos);

  set(REG_DWORD, reg_dword_data(1));
  EXPECT_FALSE(fs::exists(entry)) << "a number is not a program to start";
  set(REG_SZ, reg_text_data(path));
  EXPECT_TRUE(fs::exists(entry));
  set(REG_EXPAND_SZ, reg_text_data(path));
  // The text is the same as before, so the type alone decides: REG_SZ gives an entry and
  // REG_EXPAND_SZ takes it away.
  EXPECT_FALSE(fs::exists(entry));
  set(REG_SZ, reg_text_data("/opt/other/talvexia"));
  EXPECT_EQ(exec_arguments(entry), std::vector<std::string>{"/opt/other/talvexia"});

  RegKey run;
  ASSERT_EQ(reg_open_key(kRunKey, KEY_WRITE, run), ERROR_SUCCESS);
  ASSERT_EQ(reg_delete_value(run, "Talvexia"), ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(entry));

  // Deleting the whole Run key takes its entries along.
  set(REG_SZ, reg_text_data(path));
  ASSERT_EQ(write_value(kRunKey, "Second", REG_SZ, reg_text_data("/usr/bin/second")), ERROR_SUCCESS);
  EXPECT_TRUE(fs::exists(dirs_.autostart_entry("Second")));
  // The handle is closed before its key is deleted, so the deletion does not run while this test
  // still holds the key open.
  run.close();
  ASSERT_EQ(reg_delete_key(kRunKey), ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(dirs_.autostart_entry("Second")));
}

TEST_F(DesktopIntegration, ExecQuotingGivesBackTheExactPath) {
  // Each path holds something that one of the layers treats specially. Quotes, backslashes, $ and
  // backticks need escaping inside a quoted Exec argument, %u would be taken for a field code
  // unless its % is doubled, and tab and line feed need string escapes. The last path ends in a
  // space, which must not be trimmed.
  const std::string paths[] = {
      "/opt/talvexia/talvexia",
      "/home/jo doe/My Apps/talvexia",
      "/tmp/$HOME/`id`/talvexia",
      "/tmp/back\\slash/talvexia",
      "/tmp/quote\"d/talvexia",
      "/tmp/100%/%u/talvexia",
      "/tmp/it's (new) & #1; ~|*?<>/talvexia",
      "/tmp/tab\tand\nnewline/talvexia",
      "/tmp/a=b/talvexia",
      "/opt/Zoë/🚀/talvexia ",
  };
  for (const auto& path : paths) {
    ASSERT_EQ(write_value(kRunKey, "Talvexia", REG_SZ, reg_text_data(path)), ERROR_SUCCESS);
    // Comparing with a list of one shows that the path was not split. The same value is
    // overwritten each time, so an entry left from the round before would fail as well.
    EXPECT_EQ(exec_arguments(dirs_.autostart_entry("Talvexia")), std::vector<std::string>{path}) << path;
  }
  // A literal backslash takes four in the file: the quoting rule, then the
  // general string escape.
  ASSERT_EQ(write_value(kRunKey, "Talvexia", REG_SZ, reg_text_data("/tmp/a\\b")), ERROR_SUCCESS);
  // The eight backslashes in this literal are the four in the file.
  EXPECT_NE(read_file(dirs_.autostart_entry("Talvexia")).find("Exec=\"/tmp/a\\\\\\\\b\"\n"), std::string::npos);
}

TEST_F(DesktopIntegration, TextsWithoutADesktopFormGetNoEntry) {
  // An empty text names no program, and the bell is a control character that desktop entry strings
  // have no escape for.
  for (const std::string& text : {std::string(""), std::string("/tmp/bell\a/talvexia")}) {
    ASSERT_EQ(write_value(kRunKey, "Talvexia", REG_SZ, reg_text_data("/opt/talvexia")), ERROR_SUCCESS);
    // The entry has to exist first, so that its absence below proves a removal and not just that
    // nothing was written.
    ASSERT_TRUE(fs::exists(dirs_.autostart_entry("Talvexia")));
    ASSERT_EQ(write_value(kRunKey, "Talvexia", REG_SZ, reg_text_data(text)), ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(dirs_.autostart_entry("Talvexia"))) << text;
  }
  // A value name that is no file name is left out; the registry still holds it.
  ASSERT_EQ(write_value(kRunKey, "../escape", REG_SZ, reg_text_data("/opt/talvexia")), ERROR_SUCCESS);
  // Joined to the autostart folder as it stands, this name would climb one level and land here.
  EXPECT_FALSE(fs::exists(dirs_.config_home() / "escape.desktop"));
  EXPECT_EQ(read_value(kRunKey, "../escape").first, ERROR_SUCCESS);
}

TEST_F(DesktopIntegration, OnlyEntriesWrittenHereAreRemoved) {
  const fs::path entry = dirs_.autostart_entry("Talvexia");
  ASSERT_EQ(write_value(kRunKey, "Talvexia", REG_SZ, reg_text_data("/opt/talvexia")), ERROR_SUCCESS);
  // The file has the entry's name but other contents, so the name alone must not be enough to
  // delete it.
  const std::string own = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/usr/local/bin/mine\n";
  write_file(entry, own);  // the user's own file took its place

  RegKey run;
  ASSERT_EQ(reg_open_key(kRunKey, KEY_WRITE, run), ERROR_SUCCESS);
  ASSERT_EQ(reg_delete_value(run, "Talvexia"), ERROR_SUCCESS);
  EXPECT_EQ(read_file(entry), own);
}

TEST_F(DesktopIntegration, UrlSchemeBecomesTheDefaultHandlerWithoutDesktopTools) {
  // With an empty folder as the whole PATH, no desktop tool can be started, so the handler and the
  // default have to come from files written directly.
  const fs::path no_tools = dirs_.home() / "empty-bin";
  fs::create_directories(no_tools);
  setenv("PATH", no_tools.c_str(), 1);
  // The scheme already has another default, which must be replaced, among a comment, another type
  // and another group, which must stay.
  write_file(mimeapps(),
             "# kept as it is\n[Default Applications]\ntext/html=firefox.desktop\n"
             "x-scheme-handler/brisqueltane=old-handler.desktop\n\n[Added Associations]\n"
             "image/png=viewer.desktop;\n");

  // The launcher looks for the program, so it has to be there.
  const fs::path program = dirs_.home() / "my apps" / "talvexia";
  write_file(program, "#!/bin/sh\n");
  fs::permissions(program, fs::perms::owner_all);
  register_scheme("\"" + program.string() + "\" \"%1\"");

  EXPECT_EQ(exec_arguments(handler_file()), (std::vector<std::string>{program.string(), "%u"}));
  // The quoted %1 of the command becomes a bare %u, because the desktop entry format does not
  // allow field codes inside quotes.
  EXPECT_NE(read_file(handler_file()).find("\nExec=\"" + program.string() + "\" %u\n"), std::string::npos);
  EXPECT_EQ(desktop_entry_string(handler_file(), "MimeType"), "x-scheme-handler/brisqueltane;");
  // The name shown is the default value of the scheme's key.
  EXPECT_EQ(desktop_entry_string(handler_file(), "Name"), "URL:ai.talvexia.windows protocol");
  EXPECT_EQ(desktop_entry_string(handler_file(), "NoDisplay"), "true");
  EXPECT_EQ(desktop_entry_string(handler_file(), "StartupNotify"), "true");
  EXPECT_EQ(default_for_scheme(), kHandlerId);
  const std::string list = read_file(mimeapps());
  for (const char* kept : {"# kept as it is", "text/html=firefox.desktop", "image/png=viewer.desktop;"}) {
    EXPECT_NE(list.find(kept), std::string::npos) << kept;
  }

  // The system's own lookup of the scheme's default finds it (in a child, so
  // that GIO reads this test's folders afresh).
  const int code = run_in_child([] {
    GAppInfo* app = g_app_info_get_default_for_uri_scheme("brisqueltane");
    // The id belongs to app, so it is compared before the object is released.
    const bool found = app && std::string_view(g_app_info_get_id(app)) == kHandlerId;
    if (app) g_object_unref(app);
    return found ? 0 : 1;
  });
  EXPECT_EQ(code, 0);

  // Removing the command removes the handler and its default, nothing else.
  RegKey command;
  ASSERT_EQ(reg_open_key(kCommandKey, KEY_WRITE, command), ERROR_SUCCESS);
  // Only the default value goes; the command key itself and the scheme's other values stay.
  ASSERT_EQ(reg_delete_value(command, ""), ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(handler_file()));
  EXPECT_EQ(default_for_scheme(), std::nullopt);
  EXPECT_NE(read_file(mimeapps()).find("text/html=firefox.desktop"), std::string::npos);
}

TEST_F(DesktopIntegration, MimeappsListChangesOnlyInOurLineThroughItsLinkAndKeepsItsMode) {
  // Kept with the user's dotfiles: a private file behind a symbolic link.
  const fs::path dotfile = dirs_.home() / "dotfiles" / "mimeapps.list";
  // The scheme's line is placed between head and tail, so comparing the whole file shows a change
  // to any other byte.
  const std::string head = "# mine\n[Added Associations]\nimage/png=viewer.desktop;\n\n"
                           "[Default Applications]\ntext/html=firefox.desktop\n";
  const std::string tail = "\n\n[Removed Associations]\ntext/plain=bad.desktop;";  // no final line feed
  write_file(dotfile, head + "x-scheme-handler/brisqueltane = old.desktop;other.desktop;" + tail);
  fs::permissions(dotfile, fs::perms::owner_read | fs::perms::owner_write);
  // create_symlink does not make missing folders, so the parent has to be there first.
  fs::create_directories(mimeapps().parent_path());
  fs::create_symlink(dotfile, mimeapps());

  register_scheme("\"/opt/t\" \"%1\"");
  EXPECT_TRUE(fs::is_symlink(mimeapps())) << "the link was replaced by a file";
  // The old line with its spaces and two ids becomes one plain line, and the missing final line
  // feed stays missing.
  EXPECT_EQ(read_file(dotfile), head + "x-scheme-handler/brisqueltane=" + kHandlerId + tail);
  EXPECT_EQ(fs::status(dotfile).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);

  // Taken back: only that line goes.
  RegKey command;
  ASSERT_EQ(reg_open_key(kCommandKey, KEY_WRITE, command), ERROR_SUCCESS);
  ASSERT_EQ(reg_delete_value(command, ""), ERROR_SUCCESS);
  // The tail starts with two line feeds. The first one ended the removed line and goes with it;
  // the second is the blank line before the next group and stays.
  EXPECT_EQ(read_file(dotfile), head + tail.substr(1));
  EXPECT_TRUE(fs::is_symlink(mimeapps()));

  // A list without our group gets it at its end, nothing else changed.
  fs::remove(mimeapps());
  write_file(mimeapps(), "[Added Associations]\nimage/png=viewer.desktop;");
  register_scheme("\"/opt/t\" \"%1\"");
  // The old last line had no line feed, so one is added first; without it the group header would
  // run on from image/png.
  EXPECT_EQ(read_file(mimeapps()), std::string("[Added Associations]\nimage/png=viewer.desktop;\n"
                                               "[Default Applications]\nx-scheme-handler/brisqueltane=") +
                                       kHandlerId + "\n");
  EXPECT_EQ(default_for_scheme(), kHandlerId);
}

TEST_F(DesktopIntegration, ProgramPathWithAQuoteGivesAWorkingUrlHandler) {
  // By plain quote pairing, the quote inside the path would close the argument early:
  // "/x/quote"d/talvexia" "%1" would read as the single argument /x/quoted/talvexia %1. The whole
  // path is expected as the program all the same, also where spaces follow the quote.
  for (const std::string folder : {"quote\"d", "all \" \\ $ ` % of them"}) {
    const fs::path program = dirs_.home() / folder / "talvexia";
    write_file(program, "#!/bin/sh\n");
    fs::permissions(program, fs::perms::owner_all);
    // As the shell registers its own path.
    register_scheme("\"" + program.string() + "\" \"%1\"");
    EXPECT_EQ(exec_arguments(handler_file()), (std::vector<std::string>{program.string(), "%u"})) << folder;
  }
}

TEST_F(DesktopIntegration, OpenCommandsSplitAsWindowsDoes) {
  // A backslash counts as an escape only in front of a quote: \" gives a quote, and the two that
  // end "C:\dir\\" give one and let the quote close. The two in a\\b both stay. An empty pair of
  // quotes remains an argument, a lone % remains text, and a command without %1 gets no %u.
  const struct {
    std::string command;
    std::vector<std::string> exec;
  } cases[] = {
      {"/opt/talvexia/talvexia %1", {"/opt/talvexia/talvexia", "%u"}},
      {"\"/opt/t\" --open \"%1\"", {"/opt/t", "--open", "%u"}},
      {"\"/opt/t\" \"a \\\"quoted\\\" arg\" %1", {"/opt/t", "a \"quoted\" arg", "%u"}},
      {"\"/opt/t\" \"C:\\dir\\\\\" %1", {"/opt/t", "C:\\dir\\", "%u"}},
      {"\"/opt/t\" a\\\\b 100% $x \"\" %1", {"/opt/t", "a\\\\b", "100%", "$x", "", "%u"}},
      {"\"/opt/t\"", {"/opt/t"}},
  };
  for (const auto& c : cases) {
    register_scheme(c.command);
    EXPECT_EQ(exec_arguments(handler_file()), c.exec) << c.command;
  }
}

TEST_F(DesktopIntegration, OnlyUrlSchemesGetHandlers) {
  // A class without "URL Protocol" (a file type, say) is no scheme.
  ASSERT_EQ(write_value("Software\\Classes\\txtfile\\shell\\open\\command", "", REG_SZ,
                        reg_text_data("\"/usr/bin/editor\" \"%1\"")),
            ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(dirs_.data_home() / "applications" / "talvexia.url.txtfile.desktop"));

  register_scheme("\"/opt/t\" \"%1\"");
  EXPECT_TRUE(fs::exists(handler_file()));
  RegKey scheme;
  ASSERT_EQ(reg_open_key(kSchemeKey, KEY_WRITE, scheme), ERROR_SUCCESS);
  // The command is still stored, so losing the mark is enough to drop the handler and the default.
  ASSERT_EQ(reg_delete_value(scheme, "URL Protocol"), ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(handler_file()));
  EXPECT_EQ(default_for_scheme(), std::nullopt);
}

}  // namespace
