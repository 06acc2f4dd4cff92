// Precedence of semantic versions, the order the updater compares the
// manifest's version with the running one in.
#include <gtest/gtest.h>

#include <vector>

#include "framework/semver.h"

namespace {

// Throws on text that doesn't parse, so a slip in a test's table shows up as such and an empty
// result is never dereferenced.
fw::SemanticVersion version(const char* text) {
  auto parsed = fw::parse_semantic_version(text);
  if (!parsed) throw std::invalid_argument(text);
  return *parsed;
}

// Turns the order into a word that a failed check can print.
const char* name(std::strong_ordering order) {
  return order < 0 ? "less" : order > 0 ? "greater" : "equal";
}

TEST(SemanticVersionOrder, FollowsPrecedenceIncludingPreReleases) {
  // Each entry is lower than the next; every pair is checked both ways.
  const std::vector<const char*> ascending = {
      "0.9.9",        "1.0.0-0",       "1.0.0-2",          "1.0.0-10",
      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
      "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
      "1.0.1",        "1.2.0",         "1.6.19",           "1.6.20-rc.1",
      "1.6.20",       "1.9.0",         "1.10.0",           "2.0.0-alpha",
      "2.0.0",        "10.0.0",
  };
  // Takes in i == j, so each version must also equal itself: 22 entries give 484 comparisons. With
  // 1.0.0-2 before 1.0.0-10, a comparison of numbers as text would fail.
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      auto order = fw::compare_semantic_versions(version(ascending[i]), version(ascending[j]));
      auto expected = i <=> j;
      // One side is a std::string so that the words are compared, not the addresses of two
      // literals.
      EXPECT_EQ(name(order), std::string(name(expected))) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(SemanticVersionOrder, IgnoresBuildMetadata) {
  EXPECT_EQ(fw::compare_semantic_versions(version("1.6.19+build.7"), version("1.6.19")),
            std::strong_ordering::equal);
  EXPECT_EQ(fw::compare_semantic_versions(version("1.6.19-rc.1+a"), version("1.6.19-rc.1+b")),
            std::strong_ordering::equal);
  // The metadata would sort the other way round, so the patch number alone must decide.
  EXPECT_EQ(fw::compare_semantic_versions(version("1.6.19+zzz"), version("1.6.20+aaa")),
            std::strong_ordering::less);
}

}  // namespace
