// The master key held in the Secret Service (org.freedesktop.secrets) through
// libsecret. Every call to the service has a deadline, so a silent service
// costs at most that long; an unlock prompt the service shows waits for the
// person in front of it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <libsecret/secret.h>

#include "platform/result.h"
#include "platform/linux/data_protection_secure_key.h"

namespace platform::detail {

// The stored item: one per user, found by this schema and attribute.
const SecretSchema* master_key_schema();
inline constexpr const char* kMasterKeyAttribute = "purpose";
inline constexpr const char* kMasterKeyAttributeValue = "master-key";

// One conversation with the Secret Service, on the calling thread, all of it
// within one deadline. It keeps nothing once destroyed.
class SecretServiceSession {
 public:
  // Nothing when there is no session bus or no Secret Service owns its name
  // there; an error when one does but fails or does not open a session
  // before the deadline.
  static fw::Result<std::unique_ptr<SecretServiceSession>> open(
      std::chrono::milliseconds deadline);
  ~SecretServiceSession();
  SecretServiceSession(const SecretServiceSession&) = delete;
  SecretServiceSession& operator=(const SecretServiceSession&) = delete;

  // The stored master key, unlocked first when needed; nothing when none is
  // stored; an error when the service failed, stayed locked (the unlock prompt
  // was dismissed) or did not answer in time.
  fw::Result<std::optional<SecureKey>> find_master_key();

  // Stores `key` as the master key in the default collection.
  fw::Result<void> store_master_key(const SecureKey& key);

 private:
  struct Loop;
  explicit SecretServiceSession(std::unique_ptr<Loop> loop);
  std::unique_ptr<Loop> loop_;
  SecretService* service_ = nullptr;
};

}  // namespace platform::detail
