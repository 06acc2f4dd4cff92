// One HTTP answer as the sign-in listener builds it: status, its own headers
// and the body. The loopback server adds the transport headers itself.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace talvexia {

struct HttpAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

}  // namespace talvexia
