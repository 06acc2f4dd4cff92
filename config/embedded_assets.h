// The front end's files as the build embeds them: the asset table generated
// from the built web folder.
#pragma once

#include "framework/assets.h"

namespace talvexia {

const fw::AssetTable& embedded_asset_table();

}  // namespace talvexia
