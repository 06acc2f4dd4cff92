/*
 * Builds the toast's XML from the inside out: texts and optional logo into the binding, the
 * binding into the visual, then visual and audio into the root. Each element is completed before
 * it is moved into its parent and is not touched afterwards.
 */
#include "toasts/toast_document.h"

namespace talvexia {
namespace {

platform::XmlElement text_element(const char* id, const std::string& text) {
  platform::XmlElement element("text");
  element.set_attribute("id", id);
  element.set_inner_text(text);
  return element;
}

}  // namespace

platform::XmlDocument build_toast_document(const ToastContent& content) {
  platform::XmlElement binding("binding");
  binding.set_attribute("template", "ToastGeneric");
  binding.append_child(text_element("1", content.title));
  binding.append_child(text_element("2", content.body));
  // Without an accepted URL no image element is written at all, rather than one with an empty
  // source.
  if (content.image_url) {
    platform::XmlElement image("image");
    image.set_attribute("id", "1");
    image.set_attribute("src", *content.image_url);
    image.set_attribute("placement", "appLogoOverride");
    image.set_attribute("hint-crop", "circle");
    binding.append_child(std::move(image));
  }
  platform::XmlElement visual("visual");
  visual.append_child(std::move(binding));

  // Silenced because the program plays its own sound; otherwise two could be heard.
  platform::XmlElement audio("audio");
  audio.set_attribute("loop", "false");
  audio.set_attribute("silent", "true");

  platform::XmlElement toast("toast");
  toast.append_child(std::move(visual));
  toast.append_child(std::move(audio));

  platform::XmlDocument document;
  document.set_document_element(std::move(toast));
  return document;
}

}  // namespace talvexia
