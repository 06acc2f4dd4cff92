// File URLs of the toast's logo.
#include <gtest/gtest.h>

#include "toasts/file_url.h"

namespace talvexia {
namespace {

struct UrlCase {
  const char* path;
  const char* url;  // null: refused with the toast layer's path error
};

void expect_url(const fw::Result<std::string>& result, const UrlCase& c) {
  if (c.url != nullptr) {
    ASSERT_TRUE(result.ok()) << c.path << ": " << result.error();
    EXPECT_EQ(result.value(), c.url) << c.path;
  } else {
    ASSERT_FALSE(result.ok()) << c.path << " gave " << result.value();
    EXPECT_EQ(result.error(), "The given path is not absolute") << c.path;
  }
}

TEST(WindowsFileUrl, FollowsTheUrlRulesForWindowsPaths) {
  const UrlCase cases[] = {
      {R"(C:\Users\A B\logos\x#1.png)", "file:///C:/Users/A%20B/logos/x%231.png"},
      {R"(c:\logo.png)", "file:///C:/logo.png"},
      {R"(C:\)", "file:///C:/"},
      {"C:/", "file:///C:/"},
      {R"(D:/mixed\seps//double\.\x.png)", "file:///D:/mixed/seps/double/x.png"},
      {R"(C:\a\..\b.png)", "file:///C:/a/../b.png"},
      {R"(C:\Users\Zoë\東京\logo.png)", "file:///C:/Users/Zo%C3%AB/%E6%9D%B1%E4%BA%AC/logo.png"},
      {R"(C:\sp "q" %25 <a>?^`{b}|~!$&'()+,;=@[]\x.png)",
       "file:///C:/sp%20%22q%22%20%2525%20%3Ca%3E%3F%5E%60%7Bb%7D|~!$&'()+,;=@[]/x.png"},
      {"C:\\tab\there\x7f.png", "file:///C:/tab%09here%7F.png"},
      {R"(\\?\C:\Users\x.png)", "file:///C:/Users/x.png"},
      {R"(\\?\C:\a/b\x.png)", "file:///C:/a%2Fb/x.png"},
      {R"(\\Server\Share\dir\x.png)", "file://server/Share/dir/x.png"},
      {R"(\\server\my share)", "file://server/my%20share"},
      {R"(\\192.168.1.20\logos\x.png)", "file://192.168.1.20/logos/x.png"},
      {R"(\\?\UNC\server\share\x.png)", "file://server/share/x.png"},
      {"logo.png", nullptr},
      {R"(logos\x.png)", nullptr},
      {R"(..\x.png)", nullptr},
      {"C:logo.png", nullptr},
      {"C:", nullptr},
      {R"(\Users\x.png)", nullptr},
      {R"(\\.\COM1)", nullptr},
      {R"(\\?\C:)", nullptr},
      {R"(\\?\Volume{0b1a2c3d-0000-0000-0000-100000000000}\x.png)", nullptr},
      {R"(\\server)", nullptr},
      {R"(\\bad host\share\x.png)", nullptr},
      {R"(\\a@b\share\x.png)", nullptr},
      {R"(\\1.2.3.999\share\x.png)", nullptr},
      {"C:\\bad\xff\\x.png", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) expect_url(file_url_from_windows_path(c.path), c);
}

TEST(PosixFileUrl, EncodesWithTheSameByteSet) {
  const UrlCase cases[] = {
      {"/home/a b/logos/x#1.png", "file:///home/a%20b/logos/x%231.png"},
      {"/", "file:///"},
      {"//tmp/./x.png", "file:///tmp/x.png"},
      {"/tmp/Zoë/%?.png", "file:///tmp/Zo%C3%AB/%25%3F.png"},
      {"/tmp/a\\b.png", "file:///tmp/a\\b.png"},
      {"logo.png", nullptr},
      {"./logo.png", nullptr},
      {"~/logo.png", nullptr},
      {"", nullptr},
      {"/tmp/\xc3(.png", nullptr},
  };
  for (const auto& c : cases) expect_url(file_url_from_posix_path(c.path), c);
}

}  // namespace
}  // namespace talvexia
