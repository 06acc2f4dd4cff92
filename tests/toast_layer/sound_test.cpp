// The sound layer on libcanberra's ALSA output: a null sink for the success
// path, a sound card that does not exist for the failure path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>

#include "platform/sound.h"
#include "toasts/toast_test_support.h"

namespace platform {
namespace {

using testing_support::TempFolder;
using toast_testing::EnvOverride;

// A silent mono 8-bit 8 kHz wave file of the given length.
std::string silent_wave(std::uint32_t seconds) {
  const std::uint32_t rate = 8000;
  const std::uint32_t data_size = rate * seconds;
  auto u32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  auto u16 = [](std::uint16_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  std::string wave = "RIFF" + u32(36 + data_size) + "WAVE";
  wave += "fmt " + u32(16) + u16(1) + u16(1) + u32(rate) + u32(rate) + u16(1) + u16(8);
  wave += "data" + u32(data_size) + std::string(data_size, '\x80');
  return wave;
}

class SoundLayer : public testing::Test {
 protected:
  // ALSA reads its configuration from these files; the last one decides the
  // default output.
  void use_alsa_default(const std::string& pcm) {
    auto config = dir_.write("asound.conf", "pcm.!default { " + pcm + " }\n");
    alsa_.emplace("ALSA_CONFIG_PATH", "/usr/share/alsa/alsa.conf:" + config.string());
  }

  TempFolder dir_;
  EnvOverride driver_{"CANBERRA_DRIVER", "alsa"};
  std::optional<EnvOverride> alsa_;
};

// The sound goes into a pipe that the test does not read yet: it cannot finish
// while the pipe is full, so a call that came back has not waited for it.
TEST_F(SoundLayer, PlaysAWaveFileWithoutWaitingForIt) {
  auto fifo = dir_.path() / "output";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  use_alsa_default("type file slave.pcm \"null\" file \"" + fifo.string() + "\" format \"raw\"");
  auto wave = dir_.write("long.wav", silent_wave(60));  // far more than a pipe holds

  auto player = make_sound_player();
  ASSERT_TRUE(player->play_file_async(wave));
  EXPECT_TRUE(player->playing());

  // Let it play out, so the player ends without cutting anything short.
  std::size_t received = 0;
  std::vector<char> buffer(65536);
  for (;;) {
    pollfd ready{reader, POLLIN, 0};
    if (poll(&ready, 1, 20000) <= 0) break;  // a bound against a stuck player, not a timing
    ssize_t n = read(reader, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n > 0) received += static_cast<std::size_t>(n);
  }
  close(reader);
  EXPECT_EQ(received, 8000u * 60u);
}

TEST_F(SoundLayer, PlaysTheShippedSound) {
  use_alsa_default("type null");
  auto player = make_sound_player();
  auto source =
      std::filesystem::path(getenv("TALVEXIA_SOURCE_DIR") ? getenv("TALVEXIA_SOURCE_DIR") : ".");
  EXPECT_TRUE(player->play_file_async(source / "sounds" / "coin.wav"));
}

bool output_driver_loaded() {
  bool found = false;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (path.find("/libcanberra-alsa") != std::string_view::npos)
          *static_cast<bool*>(data) = true;
        return 0;
      },
      &found);
  return found;
}

// A sound's thread may still be running the output driver's code when the
// player goes; the driver must stay mapped under it (unloading it crashed the
// process now and then).
TEST_F(SoundLayer, ThePlayersOutputDriverOutlivesIt) {
  use_alsa_default("type null");
  {
    auto player = make_sound_player();
    ASSERT_TRUE(player->play_file_async(dir_.write("short.wav", silent_wave(1))));
  }
  EXPECT_TRUE(output_driver_loaded());
}

TEST_F(SoundLayer, FailsWithoutADeviceOrAFile) {
  use_alsa_default("type hw card 99");
  auto player = make_sound_player();
  EXPECT_FALSE(player->play_file_async(dir_.write("short.wav", silent_wave(1))));
  EXPECT_FALSE(player->playing());

  use_alsa_default("type null");
  auto other = make_sound_player();
  EXPECT_FALSE(other->play_file_async(dir_.path() / "missing.wav"));
  EXPECT_FALSE(other->play_file_async(dir_.write("not-a-wave.wav", "plain text")));
}

}  // namespace
}  // namespace platform
