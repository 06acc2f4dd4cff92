// SoundPlayer over libcanberra. The context lives as long as the player:
// destroying it would cut short a sound that is still playing.
#include <canberra.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sound.h"

namespace platform {
namespace {

// Every sound of one player shares this id; playing() asks about all of them.
constexpr std::uint32_t kSoundId = 1;

// libcanberra loads its output drivers (libcanberra-alsa.so, -pulse.so...) as
// modules and unloads them when a context is destroyed, while the thread that
// played a sound may still be running the driver's code: the process then
// crashes. Taking a reference of our own on every loaded driver keeps its
// code mapped. The references are never given back, on purpose: a driver
// stays loaded for the life of the process, as it would with one context.
void keep_output_drivers_loaded() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* found) {
        std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
        std::string_view file = path.substr(path.find_last_of('/') + 1);  // npos + 1 == 0
        if (file.starts_with("libcanberra-"))
          static_cast<std::vector<std::string>*>(found)->emplace_back(path);
        return 0;
      },
      &drivers);
  // Outside the iteration, which holds the loader's lock.
  for (const std::string& driver : drivers) (void)dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

struct ContextDestroy {
  void operator()(ca_context* context) const { ca_context_destroy(context); }
};
struct ProplistDestroy {
  void operator()(ca_proplist* list) const { ca_proplist_destroy(list); }
};

class CanberraSoundPlayer final : public SoundPlayer {
 public:
  bool play_file_async(const std::filesystem::path& wave_file) override {
    std::lock_guard lock(mutex_);
    ca_context* context = ensure_context();
    if (context == nullptr) return false;
    ca_proplist* raw_list = nullptr;
    if (ca_proplist_create(&raw_list) != CA_SUCCESS) return false;
    std::unique_ptr<ca_proplist, ProplistDestroy> properties(raw_list);
    if (ca_proplist_sets(raw_list, CA_PROP_MEDIA_FILENAME, wave_file.c_str()) != CA_SUCCESS)
      return false;
    // No completion callback: nobody waits for the sound.
    if (ca_context_play_full(context, kSoundId, raw_list, nullptr, nullptr) != CA_SUCCESS)
      return false;
    if (!drivers_kept_) {
      keep_output_drivers_loaded();
      drivers_kept_ = true;
    }
    return true;
  }

  bool playing() const override {
    std::lock_guard lock(mutex_);
    if (!context_) return false;
    int playing = 0;
    return ca_context_playing(context_.get(), kSoundId, &playing) == CA_SUCCESS && playing != 0;
  }

 private:
  ca_context* ensure_context() {
    if (!context_) {
      ca_context* created = nullptr;
      if (ca_context_create(&created) != CA_SUCCESS) return nullptr;
      context_.reset(created);
    }
    return context_.get();
  }

  // One call on the context at a time; starting a sound is quick.
  mutable std::mutex mutex_;
  std::unique_ptr<ca_context, ContextDestroy> context_;
  bool drivers_kept_ = false;
};

}  // namespace

std::unique_ptr<SoundPlayer> make_sound_player() { return std::make_unique<CanberraSoundPlayer>(); }

}  // namespace platform
