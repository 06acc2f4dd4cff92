/*
 * Searches WebKit's full feature list for one identifier and switches that feature off in the
 * given settings, reporting whether it was found.
 */
#include "framework/gtk/hidden_page_timers.h"

#include <cstring>

namespace fw {
namespace {

// Its auto-increasing variant only ever acts while this one is on.
constexpr const char* kHiddenPageTimerThrottling = "HiddenPageDOMTimerThrottling";

}  // namespace

bool keep_hidden_page_timers_on_time(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0, count = webkit_feature_list_get_length(features); i < count && !found; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::strcmp(webkit_feature_get_identifier(feature), kHiddenPageTimerThrottling) != 0)
      continue;
    webkit_settings_set_feature_enabled(settings, feature, FALSE);
    found = true;
  }
  // The list belongs to this function, while the feature is only borrowed from it, so the release
  // waits until the loop is done.
  webkit_feature_list_unref(features);
  return found;
}

}  // namespace fw
