// Showing a job toast against a fake toast layer and sound player: limits,
// user-model ID, sound, image, document, handlers, sessions and every log
// line in its order.
#include <gtest/gtest.h>

#include <algorithm>

#include "toasts/show_toast.h"
#include "toasts/toast_test_support.h"
#include "toasts/user_model_id.h"

namespace talvexia {
namespace {

using testing_support::TempFolder;
using toast_testing::FakeSoundPlayer;
using toast_testing::FakeToastLayer;
using toast_testing::FakeToastLayerState;
using toast_testing::StdoutTap;

const std::string kPowerShell(kPowerShellId);

class ShowJobToast : public testing::Test {
 protected:
  ShowJobToast() { resources_.write("sounds/coin.wav", "RIFF"); }

  ToastEnvironment environment(platform::SoundPlayer& sound) {
    return ToastEnvironment{fw::AppRef(), executable_, resource_folder_, layer_, sound, sessions_};
  }
  // The fake layer gives its outcome at once, so the show is over on return.
  static fw::Result<void> show_on(const ToastEnvironment& environment, JobToastRequest request) {
    std::optional<fw::Result<void>> outcome;
    show_job_toast(environment, std::move(request),
                   [&outcome](fw::Result<void> shown) { outcome = std::move(shown); });
    if (!outcome) return fw::make_error("no outcome before show_job_toast returned");
    return std::move(*outcome);
  }
  fw::Result<void> show(JobToastRequest request) {
    return show_on(environment(sound_), std::move(request));
  }
  static JobToastRequest request(std::string title = "Title", std::string body = "Body",
                                 std::optional<std::string> image = std::nullopt) {
    return JobToastRequest{std::move(title), std::move(body), std::move(image), {}};
  }
  std::string sound_path() const { return (resources_.path() / "sounds" / "coin.wav").string(); }
  std::string shown_xml(std::size_t index = 0) {
    std::lock_guard lock(state_->mutex);
    return state_->shown.at(index)->content().get_xml();
  }

  TempFolder resources_;
  fw::Result<std::filesystem::path> executable_ = std::filesystem::path("/opt/talvexia/talvexia");
  fw::Result<std::filesystem::path> resource_folder_ = resources_.path();
  std::shared_ptr<FakeToastLayerState> state_ = std::make_shared<FakeToastLayerState>();
  FakeToastLayer layer_{state_};
  FakeSoundPlayer sound_;
  std::shared_ptr<NotifierSessions> sessions_ = std::make_shared<NotifierSessions>();
};

TEST_F(ShowJobToast, LimitsAreCountedInBytesAndRefusalsDoNothing) {
  struct Case {
    const char* name;
    std::string title;
    std::string body;
    const char* error;  // null: shown
  };
  std::string euro = "\xE2\x82\xAC";  // three bytes
  std::string euros_200;
  for (int i = 0; i < 200; ++i) euros_200 += euro;
  const Case cases[] = {
      {"title of 500 bytes", std::string(500, 't'), "b", nullptr},
      {"title of 501 bytes", std::string(501, 't'), "b", "Title too long (max 500 chars)"},
      {"200 three-byte characters", euros_200, "b", "Title too long (max 500 chars)"},
      {"body of 2000 bytes", "t", std::string(2000, 'b'), nullptr},
      {"body of 2001 bytes", "t", std::string(2001, 'b'), "Body too long (max 2000 chars)"},
      {"both too long", std::string(501, 't'), std::string(2001, 'b'),
       "Title too long (max 500 chars)"},
  };
  for (const auto& c : cases) {
    std::size_t sessions_before = sessions_->size();
    StdoutTap tap;
    auto result = show(request(c.title, c.body));
    if (c.error == nullptr) {
      EXPECT_TRUE(result.ok()) << c.name;
      EXPECT_EQ(sessions_->size(), sessions_before + 1) << c.name;
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
      EXPECT_TRUE(tap.tagged_lines().empty()) << c.name << ": no log line, no sound, no toast";
      EXPECT_EQ(sessions_->size(), sessions_before) << c.name;
    }
  }
}

TEST_F(ShowJobToast, LogsEveryStepInOrderAndPlaysTheSoundBeforeTheToast) {
  std::string image = resources_.write("logos/a b#1.png", "png").string();
  StdoutTap tap;
  ASSERT_TRUE(show(request("Dev <Ops> & more", "Body", image)).ok());
  EXPECT_EQ(tap.tagged_lines(), (std::vector<std::string>{
                                    "[Notification] Using AUMID: ai.talvexia.windows",
                                    "[fake] sound " + sound_path(),
                                    "[Notification] Playing custom sound: " + sound_path(),
                                    "[Notification] Added image: " + image,
                                    "[fake] notifier for ai.talvexia.windows",
                                    "[fake] show under ai.talvexia.windows",
                                    "[Notification] Toast shown successfully for: Dev <Ops> & more",
                                    "[Notification] Manager leaked for callback persistence",
                                }));
  EXPECT_EQ(
      shown_xml(),
      "<toast><visual><binding template=\"ToastGeneric\"><text id=\"1\">Dev &lt;Ops&gt; &amp; more"
      "</text><text id=\"2\">Body</text><image id=\"1\" src=\"file://" +
          resources_.path().string() +
          "/logos/a%20b%231.png\" placement=\"appLogoOverride\" hint-crop=\"circle\"/></binding>"
          "</visual><audio loop=\"false\" silent=\"true\"/></toast>");
  EXPECT_EQ(sessions_->size(), 1u);
}

TEST_F(ShowJobToast, ChoosesTheUserModelIdFromTheExecutablePath) {
  executable_ = std::filesystem::path("/home/dev/talvexia/target/debug/talvexia");
  StdoutTap tap;
  ASSERT_TRUE(show(request()).ok());
  auto lines = tap.tagged_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "[Notification] Using AUMID: " + kPowerShell);
  std::lock_guard lock(state_->mutex);
  EXPECT_EQ(state_->notifier_ids, std::vector<std::string>{kPowerShell});
}

TEST(UserModelId, DevelopmentBuildRuleIsAnExactSubstringOfTheExecutablePath) {
  const std::string app(kApplicationId);
  const std::pair<const char*, std::string> cases[] = {
      {"/home/dev/talvexia/target/debug/talvexia", kPowerShell},
      {R"(C:\src\talvexia\target\debug\talvexia.exe)", kPowerShell},
      {"/work/target/debugger/talvexia", kPowerShell},
      {R"(C:\src\Target\Debug\talvexia.exe)", app},
      {"/work/target/Debug/talvexia", app},
      {"/work/target/release/talvexia", app},
      {"/work/target\\/debug/talvexia", app},
      {"/opt/talvexia/talvexia", app},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(choose_user_model_id(std::filesystem::path(path)), expected) << path;
  }
  EXPECT_EQ(choose_user_model_id(fw::make_error("no executable")), app);
}

TEST_F(ShowJobToast, WithoutTheSoundFileTheToastIsShownSilently) {
  std::filesystem::remove(sound_path());
  StdoutTap tap;
  ASSERT_TRUE(show(request()).ok());
  auto lines = tap.tagged_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "[Notification] Sound file not found: " + sound_path());
  for (auto& line : lines) EXPECT_FALSE(line.starts_with("[fake] sound")) << line;
  EXPECT_EQ(sessions_->size(), 1u);
}

TEST_F(ShowJobToast, AnUnknownResourceFolderIsLoggedAndTheToastGoesOn) {
  resource_folder_ = fw::make_error("no such folder");
  StdoutTap tap;
  ASSERT_TRUE(show(request()).ok());
  auto lines = tap.tagged_lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "[Notification] Failed to get resource dir: no such folder");
  EXPECT_EQ(lines[2], "[fake] notifier for ai.talvexia.windows");
}

TEST_F(ShowJobToast, ASoundThatFailsToStartIsStillReportedAsPlaying) {
  FakeSoundPlayer silent(/*starts=*/false);
  StdoutTap tap;
  ASSERT_TRUE(show_on(environment(silent), request()).ok());
  auto lines = tap.tagged_lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "[Notification] Playing custom sound: " + sound_path());
}

TEST_F(ShowJobToast, ImagesThatCannotBeUsedAreLeftOut) {
  TempFolder cwd;
  cwd.write("logo.png", "png");
  struct WorkingDirectory {
    std::filesystem::path previous = std::filesystem::current_path();
    ~WorkingDirectory() { std::filesystem::current_path(previous); }
  } restore;
  std::filesystem::current_path(cwd.path());
  struct Case {
    std::optional<std::string> image_path;
    std::optional<std::string> line;  // the image's log line, if any
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"/nonexistent/logo.png", "[Notification] Image path doesn't exist: /nonexistent/logo.png"},
      {"", "[Notification] Image path doesn't exist: "},
      {"logo.png", "[Notification] Failed to load image: The given path is not absolute"},
  };
  for (const auto& c : cases) {
    StdoutTap tap;
    ASSERT_TRUE(show(request("T", "B", c.image_path)).ok());
    std::vector<std::string> image_lines;
    for (auto& line : tap.tagged_lines()) {
      if (line.find("image") != std::string::npos || line.find("Image") != std::string::npos) {
        image_lines.push_back(line);
      }
    }
    EXPECT_EQ(image_lines, c.line ? std::vector<std::string>{*c.line} : std::vector<std::string>{});
  }
  std::lock_guard lock(state_->mutex);
  ASSERT_EQ(state_->shown.size(), 4u);
  for (auto& toast : state_->shown)
    EXPECT_EQ(toast->content().get_xml().find("<image"), std::string::npos);
}

TEST_F(ShowJobToast, ALayerFailureIsReportedAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    bool fail_notifier;
  };
  for (const Case c : {Case{"notifier", true}, Case{"show", false}}) {
    {
      std::lock_guard lock(state_->mutex);
      state_->fail_notifier.reset();
      state_->fail_show.reset();
      (c.fail_notifier ? state_->fail_notifier : state_->fail_show) =
          "The service is gone (0x80070490)";
    }
    StdoutTap tap;
    auto result = show(request());
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), "Failed to show notification: The service is gone (0x80070490)")
        << c.name;
    auto lines = tap.tagged_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[Notification] Toast failed: The service is gone (0x80070490)")
        << c.name;
    // The sound was started all the same.
    EXPECT_EQ(lines[1], "[fake] sound " + sound_path()) << c.name;
    EXPECT_EQ(sessions_->size(), 0u) << c.name;
  }
  // The refused toast, and with it its handlers, is gone once the call is over.
  std::lock_guard lock(state_->mutex);
  ASSERT_EQ(state_->refused.size(), 1u);
  EXPECT_TRUE(state_->refused[0].expired());
}

TEST_F(ShowJobToast, TheOutcomeIsReportedWhenTheLayerHasIt) {
  state_->hold_outcome = true;
  struct Case {
    const char* name;
    fw::Result<void> layer_outcome;
    std::optional<std::string> error;  // of the show; nothing: shown
    std::vector<std::string> last_lines;
    std::size_t sessions;
  };
  const Case cases[] = {
      {"shown",
       fw::Result<void>(),
       std::nullopt,
       {"[Notification] Toast shown successfully for: Title",
        "[Notification] Manager leaked for callback persistence"},
       1},
      {"failed",
       fw::make_error("Timeout was reached"),
       "Failed to show notification: Timeout was reached",
       {"[Notification] Toast failed: Timeout was reached"},
       1},
  };
  for (const auto& c : cases) {
    StdoutTap tap;
    std::optional<fw::Result<void>> outcome;
    show_job_toast(environment(sound_), request(),
                   [&outcome](fw::Result<void> shown) { outcome = std::move(shown); });
    ASSERT_FALSE(outcome.has_value()) << c.name << ": answered before the layer had the outcome";
    EXPECT_EQ(tap.tagged_lines().back(), "[fake] show under ai.talvexia.windows") << c.name;
    platform::ToastNotifier::ShowDone held;
    {
      std::lock_guard lock(state_->mutex);
      ASSERT_EQ(state_->held.size(), 1u) << c.name;
      held = std::move(state_->held.back());
      state_->held.clear();
    }
    held(c.layer_outcome);
    ASSERT_TRUE(outcome.has_value()) << c.name;
    if (c.error) {
      ASSERT_FALSE(outcome->ok()) << c.name;
      EXPECT_EQ(outcome->error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(outcome->ok()) << c.name;
    }
    auto lines = tap.tagged_lines();
    ASSERT_GE(lines.size(), c.last_lines.size()) << c.name;
    EXPECT_EQ(std::vector<std::string>(lines.end() - c.last_lines.size(), lines.end()),
              c.last_lines)
        << c.name;
    EXPECT_EQ(sessions_->size(), c.sessions) << c.name;
  }
}

TEST_F(ShowJobToast, HandlersAreAttachedBeforeTheShow) {
  // A toast dismissed the moment it is shown still reaches its handler.
  state_->on_show = [](platform::ToastNotification& toast) {
    toast.raise_dismissed(
        platform::ToastDismissedEventArgs(platform::ToastDismissalReason::ApplicationHidden));
  };
  StdoutTap tap;
  ASSERT_TRUE(show(request()).ok());
  auto lines = tap.tagged_lines();
  auto dismissed = std::find(
      lines.begin(), lines.end(),
      "[Notification] Toast dismissed: ToastDismissed { tag: \"\", reason: ApplicationHidden }");
  auto shown =
      std::find(lines.begin(), lines.end(), "[Notification] Toast shown successfully for: Title");
  ASSERT_NE(dismissed, lines.end());
  EXPECT_LT(dismissed, shown);
}

TEST_F(ShowJobToast, EverySuccessfulToastKeepsItsSession) {
  for (std::int64_t i = 0; i < 5; ++i) {
    JobToastRequest r = request();
    r.click_data.job_id = i;
    ASSERT_TRUE(show(std::move(r)).ok());
  }
  state_->fail_show = "refused";
  EXPECT_FALSE(show(request()).ok());
  // Even once the layer lets go of its toasts, the sessions hold both handlers.
  {
    std::lock_guard lock(state_->mutex);
    state_->shown.clear();
  }
  auto sessions = sessions_->snapshot();
  ASSERT_EQ(sessions.size(), 5u);
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    EXPECT_EQ(sessions[i].app_user_model_id, "ai.talvexia.windows");
    ASSERT_NE(sessions[i].click_handler, nullptr);
    ASSERT_NE(sessions[i].dismissal_handler, nullptr);
    EXPECT_EQ(sessions[i].click_handler->data().job_id, static_cast<std::int64_t>(i));
  }
}

}  // namespace
}  // namespace talvexia
