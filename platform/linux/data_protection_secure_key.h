// Master-key bytes held in memory that libsodium guards: sodium_malloc places
// them between guard pages (locked out of swap where allowed) and sodium_free
// wipes them before release, on every path.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <optional>
#include <utility>

namespace platform::detail {

class SecureKey {
 public:
  static constexpr std::size_t kSize = 32;

  // Nothing when the guarded allocation fails. libsodium must be initialised.
  static std::optional<SecureKey> allocate() {
    void* memory = sodium_malloc(kSize);
    if (memory == nullptr) return std::nullopt;
    return SecureKey(static_cast<unsigned char*>(memory));
  }

  SecureKey(SecureKey&& other) noexcept : bytes_(std::exchange(other.bytes_, nullptr)) {}
  SecureKey& operator=(SecureKey&& other) noexcept {
    if (this != &other) {
      release();
      bytes_ = std::exchange(other.bytes_, nullptr);
    }
    return *this;
  }
  SecureKey(const SecureKey&) = delete;
  SecureKey& operator=(const SecureKey&) = delete;
  ~SecureKey() { release(); }

  unsigned char* data() { return bytes_; }
  const unsigned char* data() const { return bytes_; }
  static constexpr std::size_t size() { return kSize; }

 private:
  explicit SecureKey(unsigned char* bytes) : bytes_(bytes) {}
  void release() {
    if (bytes_ != nullptr) sodium_free(bytes_);
    bytes_ = nullptr;
  }

  unsigned char* bytes_;
};

}  // namespace platform::detail
