// Runs the credential store in a process of its own, for tests that kill a save
// half-way, limit the file size a save may write, or race processes on first use.
//   credential_store_helper save KEY VALUE [FILE_SIZE_LIMIT]  -> prints "ok" or the error
//   credential_store_helper save-loop KEY VALUE_A VALUE_B     -> saves A, B, A, ... until killed
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "credentials/credential_store.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "save" && (argc == 4 || argc == 5)) {
    if (argc == 5) {
      // Writes past the limit then fail with EFBIG, as on a full disk.
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      limit.rlim_cur = limit.rlim_max = std::strtoull(argv[4], nullptr, 10);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    }
    auto saved = talvexia::save_credential(argv[2], argv[3]);
    std::fputs(saved ? "ok" : saved.error().c_str(), stdout);
    return saved ? 0 : 1;
  }
  if (mode == "save-loop" && argc == 5) {
    for (bool first = true;; first = !first) {
      auto saved = talvexia::save_credential(argv[2], first ? argv[3] : argv[4]);
      if (!saved) {
        std::fputs(saved.error().c_str(), stdout);
        return 1;
      }
    }
  }
  std::fputs("usage: credential_store_helper save KEY VALUE [LIMIT] | save-loop KEY A B\n", stderr);
  return 2;
}
