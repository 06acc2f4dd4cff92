// Tests find the build and source trees through the environment; fill it in
// when the runner did not, so a suite can be started by hand as well.
#include <cstdlib>

namespace {
const bool kTreesKnown = [] {
  setenv("TALVEXIA_BINARY_DIR", TALVEXIA_TEST_BINARY_DIR, 0);
  setenv("TALVEXIA_SOURCE_DIR", TALVEXIA_TEST_SOURCE_DIR, 0);
  return true;
}();
}  // namespace
