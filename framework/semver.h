// Precedence of semantic versions: numeric core first, then pre-release
// identifiers (a release outranks its pre-releases); build metadata is ignored.
#pragma once

#include <compare>

#include "framework/context.h"

namespace fw {

std::strong_ordering compare_semantic_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace fw
