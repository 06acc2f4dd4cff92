// An app over pages of the test's own in a real web view: an asset table
// over in-memory files (built the way the build tool builds it), a context
// with one window "main" showing "index.html", and that window's web view.
#pragma once

#include <brotli/encode.h>
#include <webkit2/webkit2.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "asset-table/perfect_hash.h"
#include "framework/assets.h"
#include "framework/context.h"

namespace testing_support {

class MemoryAssets {
 public:
  explicit MemoryAssets(std::map<std::string, std::string> files) {
    for (auto& [key, body] : files) {
      keys_.push_back(key);
      lengths_.push_back(body.size());
      std::size_t size = BrotliEncoderMaxCompressedSize(body.size());
      std::string packed(size, '\0');
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                            body.size(), reinterpret_cast<const uint8_t*>(body.data()), &size,
                            reinterpret_cast<uint8_t*>(packed.data()));
      packed.resize(size);
      values_.push_back(std::move(packed));
    }
    auto index = asset_table::build_perfect_hash(keys_);
    if (!index) throw std::runtime_error("no perfect hash");
    displacements_ = index->displacements;
    entries_.resize(keys_.size());
    decoded_lengths_.resize(keys_.size());
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      entries_[index->slot_of_key[i]] =
          fw::AssetEntry{reinterpret_cast<std::uint64_t>(keys_[i].data()), keys_[i].size(),
                         reinterpret_cast<std::uint64_t>(values_[i].data()), values_[i].size()};
      decoded_lengths_[index->slot_of_key[i]] = lengths_[i];
    }
    table_.displacements = displacements_;
    table_.entries = entries_;
    table_.decoded_lengths = decoded_lengths_;
    table_.seed = index->seed;
  }
  // The table points into the object's own buffers.
  MemoryAssets(const MemoryAssets&) = delete;
  MemoryAssets& operator=(const MemoryAssets&) = delete;
  const fw::AssetTable& table() const { return table_; }

 private:
  std::vector<std::string> keys_, values_;
  std::vector<fw::Displacement> displacements_;
  std::vector<std::uint64_t> lengths_;  // in key order
  std::vector<fw::AssetEntry> entries_;
  std::vector<std::uint64_t> decoded_lengths_;  // in slot order
  fw::AssetTable table_;
};

// A page whose one module script is `script`.
inline MemoryAssets module_page(const std::string& script) {
  return MemoryAssets(std::map<std::string, std::string>{
      {"/index.html", "<!doctype html><script type=\"module\" src=\"/test.js\"></script>"},
      {"/test.js", script}});
}

inline fw::AppContext one_window_context(const std::string& identifier,
                                         const MemoryAssets& assets) {
  fw::AppContext context;
  context.identifier = identifier;
  fw::WindowConfig window;
  window.label = "main";
  window.url = "index.html";
  window.title = identifier;
  window.width = 300;
  window.height = 300;
  context.windows.push_back(window);
  context.assets = &assets.table();
  return context;
}

// The web view of the one window open (on the event loop).
inline WebKitWebView* only_web_view() {
  GList* windows = gtk_window_list_toplevels();
  WebKitWebView* view = nullptr;
  for (GList* item = windows; item && !view; item = item->next) {
    GtkWidget* child = GTK_IS_BIN(item->data) ? gtk_bin_get_child(GTK_BIN(item->data)) : nullptr;
    if (child && WEBKIT_IS_WEB_VIEW(child)) view = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(windows);
  return view;
}

}  // namespace testing_support
