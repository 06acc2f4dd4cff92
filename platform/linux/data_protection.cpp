// Protection is XChaCha20-Poly1305 (libsodium) under a key derived from the
// user's master key, the machine id and the user id. The master key lives in the
// Secret Service when the session has one, else in a key file only the user
// can read.
//
// Blob: version (1 byte) | key source (1 byte) | nonce (24) | ciphertext + tag (16).
// The first two bytes are authenticated too. The key source says where the
// master key of this blob is, so blobs made before a Secret Service appeared (or
// while it was unreachable) still open once it answers.
#include "platform/data_protection.h"

#include <sodium.h>
#include <unistd.h>

#include <string>

#include "platform/known_folders.h"
#include "platform/linux/data_protection_key_file.h"
#include "platform/linux/data_protection_machine_id.h"
#include "platform/linux/data_protection_secret_service.h"
#include "platform/linux/data_protection_secure_key.h"
#include "platform/os_error.h"

namespace platform {
namespace {

using detail::SecureKey;

constexpr std::uint8_t kFormatVersion = 1;
enum class KeySource : std::uint8_t { secret_service = 1, key_file = 2 };

constexpr std::size_t kHeaderSize = 2;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kOverhead = kHeaderSize + kNonceSize + kTagSize;
constexpr char kDerivationContext[] = "talvexia data protection v1";

static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == SecureKey::kSize);
static_assert(crypto_generichash_KEYBYTES_MAX >= SecureKey::kSize);

fw::Error invalid_data() { return fw::make_error(os_error_text(ERROR_INVALID_DATA)); }

struct MasterKey {
  SecureKey key;
  KeySource source;
};

fw::Result<std::filesystem::path> key_file_path(const DataProtectionOptions& options) {
  if (!options.key_file.empty()) return options.key_file;
  auto data = local_app_data_folder();
  if (!data) return std::move(data).take_error();
  return data.value() / "Talvexia" / "Protect" / "master.key";
}

fw::Result<SecureKey> random_key() {
  auto key = SecureKey::allocate();
  if (!key) return fw::make_error(os_error_text(ERROR_NOT_ENOUGH_MEMORY));
  randombytes_buf(key->data(), key->size());
  return std::move(*key);
}

// The Secret Service's key, created there on first use under the creation lock
// (so racing first uses store one key). Nothing when no Secret Service runs:
// the key file serves then. A service that runs but refuses, stays locked or
// does not answer is an error: the key never moves to a file because of it.
fw::Result<std::optional<SecureKey>> secret_service_key_for_protect(
    const DataProtectionOptions& options) {
  using Found = std::optional<SecureKey>;
  auto session = detail::SecretServiceSession::open(options.secret_service_timeout);
  if (!session) return std::move(session).take_error();
  if (!session.value()) return Found();
  auto found = session.value()->find_master_key();
  if (!found) return std::move(found).take_error();
  if (found.value()) return std::move(found).value();

  auto key_file = key_file_path(options);
  if (!key_file) return std::move(key_file).take_error();
  auto lock = detail::KeyCreationLock::acquire(key_file.value());
  if (!lock) return std::move(lock).take_error();
  auto found_meanwhile = session.value()->find_master_key();
  if (!found_meanwhile) return std::move(found_meanwhile).take_error();
  if (found_meanwhile.value()) return std::move(found_meanwhile).value();
  auto key = random_key();
  if (!key) return std::move(key).take_error();
  if (auto stored = session.value()->store_master_key(key.value()); !stored) {
    return std::move(stored).take_error();
  }
  return Found(std::move(key).value());
}

fw::Result<MasterKey> master_key_for_protect(const DataProtectionOptions& options) {
  if (options.use_secret_service) {
    auto key = secret_service_key_for_protect(options);
    if (!key) return std::move(key).take_error();
    if (key.value()) return MasterKey{std::move(*key.value()), KeySource::secret_service};
  }
  auto key_file = key_file_path(options);
  if (!key_file) return std::move(key_file).take_error();
  auto key = detail::read_or_create_key_file(key_file.value());
  if (!key) return std::move(key).take_error();
  return MasterKey{std::move(key).value(), KeySource::key_file};
}

// Only finds keys: opening a blob never creates one.
fw::Result<SecureKey> master_key_for_unprotect(KeySource source,
                                               const DataProtectionOptions& options) {
  if (source == KeySource::secret_service) {
    if (!options.use_secret_service) return invalid_data();
    auto session = detail::SecretServiceSession::open(options.secret_service_timeout);
    if (!session || !session.value()) return invalid_data();
    auto found = session.value()->find_master_key();
    if (!found || !found.value()) return invalid_data();
    return std::move(*found.value());
  }
  auto key_file = key_file_path(options);
  if (!key_file) return invalid_data();
  auto found = detail::read_key_file(key_file.value());
  if (!found || !found.value()) return invalid_data();
  return std::move(*found.value());
}

// The blob key: keyed BLAKE2b of the machine id and user id under the master key.
fw::Result<SecureKey> derive_blob_key(const SecureKey& master, const std::string& machine_id) {
  std::string binding = kDerivationContext;
  binding.push_back('\0');
  binding += machine_id;
  binding.push_back('\0');
  binding += std::to_string(::getuid());
  auto key = SecureKey::allocate();
  if (!key) return fw::make_error(os_error_text(ERROR_NOT_ENOUGH_MEMORY));
  crypto_generichash(key->data(), key->size(),
                     reinterpret_cast<const unsigned char*>(binding.data()), binding.size(),
                     master.data(), master.size());
  return std::move(*key);
}

bool sodium_ready() { return sodium_init() >= 0; }

}  // namespace

fw::Result<std::vector<std::uint8_t>> protect_data(std::span<const std::uint8_t> plain,
                                                   const DataProtectionOptions& options) {
  if (!sodium_ready()) return fw::make_error(os_error_text(ERROR_NOT_READY));
  auto machine_id = detail::read_machine_id(options.machine_id_files);
  if (!machine_id) return fw::make_error(os_error_text(ERROR_FILE_NOT_FOUND));
  auto master = master_key_for_protect(options);
  if (!master) return std::move(master).take_error();
  auto blob_key = derive_blob_key(master->key, *machine_id);
  if (!blob_key) return std::move(blob_key).take_error();

  std::vector<std::uint8_t> blob(kOverhead + plain.size());
  blob[0] = kFormatVersion;
  blob[1] = static_cast<std::uint8_t>(master->source);
  unsigned char* nonce = blob.data() + kHeaderSize;
  randombytes_buf(nonce, kNonceSize);
  // An empty message still needs a valid pointer.
  const unsigned char empty = 0;
  const unsigned char* message = plain.empty() ? &empty : plain.data();
  unsigned long long sealed_size = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + kHeaderSize + kNonceSize, &sealed_size,
                                             message, plain.size(), blob.data(), kHeaderSize,
                                             nullptr, nonce, blob_key->data());
  return blob;
}

fw::Result<std::vector<std::uint8_t>> unprotect_data(std::span<const std::uint8_t> blob,
                                                     const DataProtectionOptions& options) {
  if (blob.size() < kOverhead || blob[0] != kFormatVersion) return invalid_data();
  const auto source = static_cast<KeySource>(blob[1]);
  if (source != KeySource::secret_service && source != KeySource::key_file) return invalid_data();
  if (!sodium_ready()) return invalid_data();
  auto machine_id = detail::read_machine_id(options.machine_id_files);
  if (!machine_id) return invalid_data();
  auto master = master_key_for_unprotect(source, options);
  if (!master) return invalid_data();
  auto blob_key = derive_blob_key(master.value(), *machine_id);
  if (!blob_key) return invalid_data();

  const unsigned char* nonce = blob.data() + kHeaderSize;
  const unsigned char* sealed = nonce + kNonceSize;
  const std::size_t sealed_size = blob.size() - kHeaderSize - kNonceSize;
  std::vector<std::uint8_t> plain(sealed_size - kTagSize);
  unsigned char spare = 0;  // a valid pointer for an empty message
  unsigned long long plain_size = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.empty() ? &spare : plain.data(), &plain_size,
                                                 nullptr, sealed, sealed_size, blob.data(),
                                                 kHeaderSize, nonce, blob_key->data()) != 0) {
    return invalid_data();
  }
  return plain;
}

}  // namespace platform
