// The toast document of a job toast: title and body as the binding's two text
// elements, the optional circular logo, silent audio. Nothing else is in it.
#pragma once

#include <optional>
#include <string>

#include "platform/toast.h"

namespace talvexia {

struct ToastContent {
  std::string title;
  std::string body;
  std::optional<std::string> image_url;  // file URL of the logo, when accepted
};

// <toast><visual><binding template="ToastGeneric"><text id="1">title</text>
// <text id="2">body</text>[<image id="1" src=… placement="appLogoOverride"
// hint-crop="circle"/>]</binding></visual><audio loop="false" silent="true"/></toast>
platform::XmlDocument build_toast_document(const ToastContent& content);

}  // namespace talvexia
