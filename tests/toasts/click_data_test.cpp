// The payload of "notification-clicked" and the click's log dump.
#include <gtest/gtest.h>

#include "framework/json.h"
#include "toasts/notification_click_data.h"

namespace talvexia {
namespace {

struct PayloadCase {
  const char* name;
  NotificationClickData data;
  const char* json;
};

void PrintTo(const PayloadCase& c, std::ostream* out) { *out << c.name; }

class ClickPayload : public testing::TestWithParam<PayloadCase> {};

TEST_P(ClickPayload, IsCompactWithAllFiveKeysInOrder) {
  EXPECT_EQ(click_data_json(GetParam().data), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClickPayload,
    testing::Values(
        PayloadCase{
            "JobAndCompanyOnly",
            {std::nullopt, 34, std::nullopt, "X", std::nullopt},
            R"({"notification_id":null,"job_id":34,"job_url":null,"company_name":"X","sent_at":null})"},
        PayloadCase{
            "AllAbsent",
            {},
            R"({"notification_id":null,"job_id":null,"job_url":null,"company_name":null,"sent_at":null})"},
        PayloadCase{
            "NegativeAndExtremeIds",
            {-7, INT64_MIN, "https://jobs.example/1?a=b&c=d", "", "2024-05-01T10:00:00Z"},
            R"({"notification_id":-7,"job_id":-9223372036854775808,"job_url":"https://jobs.example/1?a=b&c=d",)"
            R"("company_name":"","sent_at":"2024-05-01T10:00:00Z"})"},
        PayloadCase{
            "QuoteBackslashLineBreak",
            {1, 2, std::nullopt, "A \"B\" \\ C\nD", std::nullopt},
            R"({"notification_id":1,"job_id":2,"job_url":null,"company_name":"A \"B\" \\ C\nD","sent_at":null})"},
        PayloadCase{"ControlCharactersAndNonAscii",
                    {std::nullopt, std::nullopt, std::string("\b\f\r\t\x01\x1f\x7f", 7),
                     "Café 東京 😀", std::string("a\0b", 3)},
                    "{\"notification_id\":null,\"job_id\":null,\"job_url\":"
                    "\"\\b\\f\\r\\t\\u0001\\u001f\x7f\","
                    "\"company_name\":\"Café 東京 😀\",\"sent_at\":\"a\\u0000b\"}"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the page receives is the same data: a JSON reader gets every text back.
TEST(ClickPayload, ReadsBackUnchanged) {
  NotificationClickData data{INT64_MAX, -1, "u\"\\/\n", std::string("c\x02\0", 3), "s"};
  fw::Json parsed = fw::Json::parse(click_data_json(data));
  EXPECT_EQ(parsed["notification_id"].get<std::int64_t>(), INT64_MAX);
  EXPECT_EQ(parsed["job_id"].get<std::int64_t>(), -1);
  EXPECT_EQ(parsed["job_url"].get<std::string>(), *data.job_url);
  EXPECT_EQ(parsed["company_name"].get<std::string>(), *data.company_name);
  EXPECT_EQ(parsed["sent_at"].get<std::string>(), "s");
}

TEST(ClickDump, NamesEveryFieldOnOneLine) {
  NotificationClickData data{std::nullopt, 34, std::nullopt, "X\nY", std::nullopt};
  EXPECT_EQ(describe_click_data(data),
            "NotificationClickData { notification_id: absent, job_id: 34, job_url: absent, "
            "company_name: \"X\\nY\", "
            "sent_at: absent }");
}

}  // namespace
}  // namespace talvexia
