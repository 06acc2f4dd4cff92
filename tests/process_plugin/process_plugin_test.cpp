// The process plugin through the page bridge: `exit` ends the event loop with
// the page's code; `restart` starts the same program again with the same
// arguments, in place, after the single-instance lock has gone with the old one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "config/app_context.h"
#include "framework/plugins/plugins.h"
#include "support/child_process.h"
#include "support/headless_backend.h"
#include "support/temp_home.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::TestApp;

// Tests the process plugin in two settings. Calls on a headless TestApp inside the test process
// show the reply and whether the loop ended; the separate PROCESS_HELPER program shows the real
// exit code and a real restart. The helper reports through printed lines that the restart test
// searches, so its texts and the patterns here have to change together.
std::unique_ptr<TestApp> app_with_process_plugin() {
  static const fw::AssetTable no_assets{};
  fw::AppBuilder builder;
  fw::register_plugin(builder, fw::make_process_plugin());
  return std::make_unique<TestApp>(std::move(builder), talvexia::build_app_context(no_assets));
}

TEST(ProcessExit, EndsTheEventLoopAndTheProcessWithThePagesCode) {
  // An exit status keeps eight bits on POSIX, so 255 is the largest code a parent gets back
  // unchanged.
  for (int code : {0, 7, 255}) {
    ChildProcess helper({PROCESS_HELPER, "exit", std::to_string(code)});
    const auto status = helper.wait_for_exit(60s);
    ASSERT_TRUE(status.has_value()) << "the helper did not end: " << helper.output();
    EXPECT_EQ(*status, code) << helper.output();
  }
}

TEST(ProcessExit, EndsTheHeadlessLoop) {
  auto app = app_with_process_plugin();
  auto reply = app->call_from_page("plugin:process|exit", {{"code", 3}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value(), nullptr);
  // The reply does not prove that the loop has already ended, so this polls instead of checking
  // once.
  EXPECT_TRUE(testing_support::wait_until([&] { return app->loop_ended(); }, 30s));
}

TEST(ProcessExit, AWrongCodeOrAForeignWindowEndsNothing) {
  auto app = app_with_process_plugin();
  auto text = app->call_from_page("plugin:process|exit", {{"code", "7"}});
  ASSERT_FALSE(text.ok());
  EXPECT_NE(text.error().find("invalid args `code`"), std::string::npos) << text.error();
  // 1 << 40 has 32 zero bits at its low end, so plain narrowing would turn it into an exit with
  // code 0.
  auto huge = app->call_from_page("plugin:process|exit", {{"code", 1ll << 40}});
  ASSERT_FALSE(huge.ok());
  EXPECT_NE(huge.error().find("32-bit"), std::string::npos) << huge.error();
  // The code is valid here, which leaves the calling window as the only reason to refuse.
  auto foreign = app->call_from_page("plugin:process|exit", {{"code", 1}}, "intruder");
  ASSERT_FALSE(foreign.ok());
  EXPECT_NE(foreign.error().find("not allowed"), std::string::npos) << foreign.error();
  // Nothing ended: the loop still serves calls.
  EXPECT_FALSE(app->loop_ended());
  auto still = app->call_from_page("plugin:process|exit", {{"code", 4}});
  EXPECT_TRUE(still.ok()) << still.error();
}

TEST(ProcessRestart, StartsTheSameProgramAgainInPlaceAsTheRunningInstance) {
  testing_support::TempHome home;  // the helper inherits it, its runtime folder among it
  // A space and an empty argument show that nothing is split or dropped; the helper joins them
  // with |, giving "one arg||--flag=x".
  ChildProcess helper({PROCESS_HELPER, "one arg", "", "--flag=x"});
  const auto code = helper.wait_for_exit(60s);
  ASSERT_TRUE(code.has_value()) << "the helper did not end: " << helper.output();
  const std::string output = helper.output();
  EXPECT_EQ(*code, 0) << output;

  // The dot does not match a line feed, so each match stays within one printed line.
  const std::regex started("started pid=(\\d+) args=(.*)\n");
  auto begin = std::sregex_iterator(output.begin(), output.end(), started);
  std::vector<std::pair<std::string, std::string>> starts;
  for (auto it = begin; it != std::sregex_iterator(); ++it) starts.emplace_back((*it)[1], (*it)[2]);
  ASSERT_EQ(starts.size(), 2u) << output;
  // Replacing the program in place keeps the process id, while a newly spawned process would have
  // another one.
  EXPECT_EQ(starts[0].first, std::to_string(helper.pid()));
  EXPECT_EQ(starts[1].first, starts[0].first) << "a restart replaces the process in place";
  EXPECT_EQ(starts[0].second, "one arg||--flag=x");
  EXPECT_EQ(starts[1].second, starts[0].second);
  EXPECT_NE(output.find("running again"), std::string::npos) << output;
  EXPECT_EQ(output.find("handed over"), std::string::npos)
      << "the new start found the old lock: " << output;
}

}  // namespace
