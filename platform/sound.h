// The sound layer: the stand-in for PlaySoundW with a file name, played
// asynchronously and without a default sound. A player keeps what its sounds
// need while they play; dropping it stops them.
#pragma once

#include <filesystem>
#include <memory>

namespace platform {

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;

  // Starts playing the wave file and returns at once, never waiting for the
  // sound. False when it could not be started (no such file, no sound
  // device...); nothing else is played instead.
  virtual bool play_file_async(const std::filesystem::path& wave_file) = 0;

  // Whether a sound started by this player is still playing.
  virtual bool playing() const = 0;
};

// The player over the desktop's event-sound library.
std::unique_ptr<SoundPlayer> make_sound_player();

}  // namespace platform
