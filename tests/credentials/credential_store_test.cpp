// The credential store against the real file system and data protection, in a
// throw-away home: limits and key form, round trips, the file's text form, every
// failure text, read-only files, and calls running side by side.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/plugins/base64_bytes.h"
#include "credentials/credential_store.h"
#include "credentials/test_home.h"
#include "platform/data_protection.h"

namespace talvexia {
namespace {

using fw::decode_base64;
using fw::encode_base64;

namespace fs = std::filesystem;
using testing::read_text;
using testing::TestHome;
using testing::write_text;

// These texts are compared in full, so a change of wording in the store has to be made here as
// well.
constexpr const char* kInvalidKey = "Invalid credential key (must be a plain file name)";
constexpr const char* kKeyTooLong = "Credential key too long (max 200 chars)";
constexpr const char* kValueTooLong = "Credential value too long (max 50000 chars)";

// Repeats whole strings, because the fill constructor of std::string takes a single char and "é"
// is two bytes in UTF-8.
std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The error text of a failed call, or "ok".
template <class T>
std::string outcome(const fw::Result<T>& result) {
  // Turns a result into one string, so a failed comparison prints the actual error text instead of
  // just "false". The value of a success is dropped; tests that need it read it separately.
  return result ? "ok" : result.error();
}

class CredentialStoreTest : public ::testing::Test {
 protected:
  // Built anew for each test, so no credential or master key carries over from one to the next.
  TestHome home_;
};

// The messages speak of chars, but bytes are what is counted. The last three cases break two rules
// at once and show which one is reported.
TEST_F(CredentialStoreTest, LimitsCountUtf8BytesAndAreCheckedKeyLengthThenFormThenValue) {
  struct Case {
    const char* what;
    std::string key;
    std::string value;
    std::string expected;  // "ok" or the error text
  };
  // "é" takes two bytes, so 100 of them make 200 and pass while 101 make 202 and fail; 25001 times
  // "ü" makes 50002, over the limit of 50000. A key of 201 slashes is reported as too long and not
  // as malformed, since the length is looked at first.
  const std::vector<Case> cases = {
      {"key of 200 bytes", std::string(200, 'k'), "v", "ok"},
      {"key of 201 bytes", std::string(201, 'k'), "v", kKeyTooLong},
      {"key of 100 two-byte characters", repeat("é", 100), "v", "ok"},
      {"key of 101 two-byte characters", repeat("é", 101), "v", kKeyTooLong},
      {"value of 50000 bytes", "k", std::string(50000, 'v'), "ok"},
      {"value of 50001 bytes", "k", std::string(50001, 'v'), kValueTooLong},
      {"value of 25001 two-byte characters", "k", repeat("ü", 25001), kValueTooLong},
      {"key and value too long", std::string(201, 'k'), std::string(50001, 'v'), kKeyTooLong},
      {"key too long and malformed", std::string(201, '/'), "v", kKeyTooLong},
      {"key malformed and value too long", "a/b", std::string(50001, 'v'), kInvalidKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestHome home;  // each case on an empty disk, to see what it creates
    EXPECT_EQ(outcome(save_credential(c.key, c.value)), c.expected);
    if (c.expected == "ok") {
      auto read = get_credential(c.key);
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read.value(), c.value);
    } else {
      // The checks come before the folder is created, so a refused call leaves no trace at all.
      EXPECT_FALSE(fs::exists(home.product_folder())) << "a refused save touched the disk";
    }
  }
}

// The same rule has to hold in saving, reading and deleting: a key becomes a file name, and
// "../escape" would otherwise lead out of the folder.
TEST_F(CredentialStoreTest, KeysThatAreNotPlainFileNamesAreRefusedByAllThreeBeforeTheDisk) {
  // Windows device names count in any letter case and with any extension, because the part before
  // the first dot decides: "NUL.tar.gz" is still NUL. The string with the embedded null states its
  // length, 3 + 1 + 4 = 8; without it the text would end at "nul".
  const std::vector<std::string> keys = {"",
                                         ".",
                                         "..",
                                         "a\\b",
                                         "a/b",
                                         "../escape",
                                         "/etc/passwd",
                                         "C:x",
                                         "a?b",
                                         "a*b",
                                         "a<b",
                                         "a>b",
                                         "a|b",
                                         "a\"b",
                                         "tab\there",
                                         "new\nline",
                                         std::string("nul\0byte", 8),
                                         "\x1f",
                                         "CON",
                                         "con",
                                         "Nul",
                                         "nul.txt",
                                         "NUL.tar.gz",
                                         "PRN",
                                         "aux",
                                         "COM1",
                                         "com9.log",
                                         "LPT1",
                                         "lpt9"};
  for (const auto& key : keys) {
    SCOPED_TRACE("key \"" + key + "\"");
    EXPECT_EQ(outcome(save_credential(key, "v")), kInvalidKey);
    EXPECT_EQ(outcome(get_credential(key)), kInvalidKey);
    EXPECT_EQ(outcome(delete_credential(key)), kInvalidKey);
  }
  // Holds for the whole list at once: even reading and deleting, which create the folder for a
  // valid key, did not get that far.
  EXPECT_FALSE(fs::exists(home_.product_folder())) << "a refused key touched the disk";
}

TEST_F(CredentialStoreTest, KeysThatOnlyResembleForbiddenOnesAreStored) {
  // Each of these is one step away from a refused key. Device numbers run from 1 to 9, so COM0 and
  // COM10 are plain names; in "a.CON" the part before the first dot is "a"; three dots are not a
  // folder reference; and 0x7f is accepted although 0x1f is not.
  const std::vector<std::string> keys = {"COM0",
                                         "COM10",
                                         "LPT",
                                         "CONSOLE",
                                         "CON_",
                                         "a.CON",
                                         "nul_x.txt",
                                         "...",
                                         ".hidden",
                                         "with spaces",
                                         "ключ",
                                         "🔑",
                                         "auth.refresh_token",
                                         "x=y&z",
                                         std::string(1, '\x7f')};
  for (const auto& key : keys) {
    SCOPED_TRACE("key \"" + key + "\"");
    ASSERT_EQ(outcome(save_credential(key, "value of " + key)), "ok");
    // Checks that the file has the name the fixture derives from the key, so a key with spaces or
    // non-Latin letters is kept and not rewritten.
    EXPECT_TRUE(fs::exists(home_.credential_file(key)));
    auto read = get_credential(key);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read.value(), "value of " + key);
  }
}

TEST_F(CredentialStoreTest, ValuesComeBackExactly) {
  // The empty value is a real value. The embedded null needs its length spelled out, 8 + 1 + 3 =
  // 12. The last one is 49998 + 2 = 50000 bytes.
  const std::vector<std::string> values = {
      "",
      "eyJhbGciOiJIUzI1NiJ9.payload.signature",
      "Grüße, 日本語, emoji 🎉",
      "lines\nand\r\nbreaks\tand \"quotes\"",
      std::string("embedded\0nul", 12),
      std::string(49998, 'a') + "é",  // exactly the limit, ending in a two-byte character
  };
  for (const auto& value : values) {
    SCOPED_TRACE("value of " + std::to_string(value.size()) + " bytes");
    // One key for all values, so each round also overwrites a value of another length; remains of
    // a longer one would show up.
    ASSERT_EQ(outcome(save_credential("token", value)), "ok");
    auto read = get_credential("token");
    ASSERT_TRUE(read) << read.error();
    // An empty string must come back as a value that is present, which is different from no
    // credential at all.
    ASSERT_TRUE(read.value().has_value());
    EXPECT_EQ(*read.value(), value);
  }
}

TEST_F(CredentialStoreTest, MissingCredentialIsNullAndCreatesTheFolder) {
  // Absence is a successful answer with an empty optional, not an error, so callers have to tell
  // the two apart.
  auto read = get_credential("never_saved");
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read.value().has_value());
  EXPECT_TRUE(fs::is_directory(home_.credentials_folder()));

  // Taking the folder away again shows that a delete creates it on its own and that deleting
  // something that was never there succeeds.
  fs::remove_all(home_.product_folder());
  EXPECT_EQ(outcome(delete_credential("never_saved")), "ok");
  EXPECT_TRUE(fs::is_directory(home_.credentials_folder()));

  // Asking for the folder gives the very path the credentials are stored in.
  auto folder = credentials_dir();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder.value(), home_.credentials_folder());
}

TEST_F(CredentialStoreTest, DeleteRemovesTheCredential) {
  ASSERT_EQ(outcome(save_credential("email", "someone@example.org")), "ok");
  EXPECT_EQ(outcome(delete_credential("email")), "ok");
  // Looks at the file as well as the answer: reading nothing back would not prove that the sealed
  // data is off the disk.
  EXPECT_FALSE(fs::exists(home_.credential_file("email")));
  auto read = get_credential("email");
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read.value().has_value());
}

TEST_F(CredentialStoreTest, FileHoldsOneLineOfPaddedStandardBase64AndNothingElseIsLeft) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // An empty, a one-byte and the longest allowed value, since the amount of padding depends on the
  // length and line breaks would show first in a long text.
  for (const std::string& value : {std::string(), std::string("x"), std::string(50000, 'z')}) {
    SCOPED_TRACE("value of " + std::to_string(value.size()) + " bytes");
    ASSERT_EQ(outcome(save_credential("device_id", value)), "ok");
    const std::string text = read_text(home_.credential_file("device_id"));
    ASSERT_FALSE(text.empty());
    // Padded Base64 comes in groups of four characters.
    EXPECT_EQ(text.size() % 4, 0u);
    const auto data_end = text.find_last_not_of('=');
    // data_end is the index of the last character that is not '='. For "aGVsbG8=" it is 6, and 6 +
    // 3 = 9 reaches the size 8. With three '=' at the end of eight characters it would be 4, and 7
    // falls short.
    EXPECT_GE(data_end + 3, text.size()) << "more than two padding characters";
    // Padding is cut off first, so an '=' in the middle is caught here as a foreign character.
    EXPECT_EQ(text.substr(0, data_end + 1).find_first_not_of(alphabet), std::string::npos)
        << "a character outside the standard alphabet (or a line break) in the file";
    EXPECT_TRUE(decode_base64(text));
  }
  // The file written aside is renamed into place, never left behind.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(home_.credentials_folder())) {
    names.push_back(entry.path().filename().string());
  }
  // Three saves under one key, yet a single file: each took the place of the one before.
  EXPECT_EQ(names, std::vector<std::string>{"device_id.enc"});
}

// What a save killed between writing and renaming leaves: a complete sealed
// record under a temporary name, which must never come back as the value.
TEST_F(CredentialStoreTest, LeftoversOfKilledSavesGoWithTheNextSaveDeleteOrStart) {
  // The record used for the leftovers is a valid one, so bringing it back would succeed and reveal
  // a deleted value; garbage would not test that.
  ASSERT_TRUE(save_credential("k1", "deleted secret"));
  const std::string sealed = read_text(home_.credential_file("k1"));
  // The form the store recognises is the credential's file name, a random part and ".tmp".
  // "notes.tmp" has the ending but not the rest, and has to survive.
  const fs::path leftover = home_.credentials_folder() / "k1.enc.Qx7b2M.tmp";
  const fs::path other_leftover = home_.credentials_folder() / "k2.enc.a1B2c3.tmp";
  const fs::path not_ours = home_.credentials_folder() / "notes.tmp";
  // Writes all three files anew before each case, as the case before it has removed two of them.
  const auto leave = [&] {
    for (const auto& file : {leftover, other_leftover, not_ours}) write_text(file, sealed);
  };

  // The order matters a little: the delete still finds the k1 saved above, and the save then
  // creates it again. Reading a key that does not exist is enough to trigger the cleaning too.
  const struct {
    const char* what;
    std::function<bool()> call;
  } cases[] = {
      {"delete", [] { return bool(delete_credential("k1")); }},
      {"save", [] { return bool(save_credential("k1", "new")); }},
      {"first use", [] { return bool(get_credential("unrelated")); }},
  };
  for (const auto& c : cases) {
    leave();
    ASSERT_TRUE(c.call()) << c.what;
    EXPECT_FALSE(fs::exists(leftover)) << c.what;
    // The calls on k1 clear away the leftover of k2 as well, so the cleaning covers the folder and
    // not just the key in hand.
    EXPECT_FALSE(fs::exists(other_leftover)) << c.what;
    EXPECT_TRUE(fs::exists(not_ours)) << c.what << ": a file of another form was removed";
  }

  // A temporary file its writer still holds is a save at work: it stays.
  const int held = ::open(leftover.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  // flock belongs to the open file and not to the process, so the store, opening the file
  // separately, meets this lock even though it runs in the same process. That is how it can tell a
  // save at work from one that was killed.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_TRUE(get_credential("unrelated"));
  EXPECT_TRUE(fs::exists(leftover));
  ::close(held);
}

TEST_F(CredentialStoreTest, SavingAgainReplacesTheValue) {
  ASSERT_EQ(outcome(save_credential("provider", "google")), "ok");
  // The second save needs no delete before it.
  ASSERT_EQ(outcome(save_credential("provider", "apple")), "ok");
  auto read = get_credential("provider");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value(), "apple");
}

TEST_F(CredentialStoreTest, BadFileContentGivesTheStepThatFailed) {
  ASSERT_EQ(outcome(save_credential("good", "value")), "ok");
  const std::string good = read_text(home_.credential_file("good"));
  // The padding case cuts the text at its first '='; without one, find() would return npos,
  // nothing would be cut and the case would test an intact file.
  ASSERT_NE(good.find('='), std::string::npos) << "the cases below need a padded text";

  // A blob protected for this user but holding bytes that are not UTF-8.
  auto not_utf8 = [](std::vector<std::uint8_t> bytes) {
    // Called without options, so the blob is sealed as the store would seal it and the fault
    // appears only once it has been opened.
    auto blob = platform::protect_data(bytes);
    EXPECT_TRUE(blob);
    return encode_base64(blob.value());
  };
  // A blob of the same value under someone else's master key, or another machine's id.
  testing_support::TempFolder elsewhere;
  write_text(elsewhere.path() / "machine-id", "0123456789abcdef0123456789abcdef\n");
  // Differs from the store in the key file, which lies in another folder. The secret service is
  // switched off so that the file is what counts.
  platform::DataProtectionOptions other_user;
  other_user.use_secret_service = false;
  other_user.key_file = elsewhere.path() / "other.key";
  platform::DataProtectionOptions other_machine;
  other_machine.use_secret_service = false;
  // The same key file as the store, but another machine id: the id alone must be enough to make
  // the blob unreadable here.
  other_machine.key_file = home_.key_file();
  other_machine.machine_id_files = {elsewhere.path() / "machine-id"};
  auto foreign = [](const platform::DataProtectionOptions& options) {
    auto blob = platform::protect_data(bytes_of("value"), options);
    EXPECT_TRUE(blob);
    return encode_base64(blob.value());
  };
  // The blob with one byte in the middle changed, still valid Base64.
  auto damaged = [&good] {
    auto blob = decode_base64(good).value();
    // Flips a single bit. Encoding the result again keeps the text valid, so it is the decryption
    // that must notice the change and not the decoder.
    blob[blob.size() / 2] ^= 0x20;
    return encode_base64(blob);
  };

  struct Case {
    const char* what;
    std::string content;
    std::string expected;
  };
  // The expected texts show how far each file gets: reading as UTF-8, decoding, decrypting, then
  // reading the result as UTF-8. An empty file decodes to no bytes and fails at decryption.
  // Symbols 10 and 13 are the line feed and carriage return, at the offset just past the good
  // text. 0xC3 opens a two-byte sequence that 0x28 cannot continue, so one byte is wrong at index
  // 2; 0xE2 0x82 is a three-byte sequence with its end missing.
  const std::vector<Case> cases = {
      {"a newline appended by hand", good + "\n",
       "Failed to decode credential: Invalid symbol 10, offset " + std::to_string(good.size()) +
           "."},
      {"a Windows line end appended", good + "\r\n",
       "Failed to decode credential: Invalid symbol 13, offset " + std::to_string(good.size()) +
           "."},
      {"the padding taken off", good.substr(0, good.find('=')),
       "Failed to decode credential: Invalid input length."},
      {"bytes that are not UTF-8", "QUJD\xff",
       "Failed to read credential file: stream did not contain valid UTF-8"},
      {"an empty file", "", "DPAPI decryption failed"},
      {"one changed byte", damaged(), "DPAPI decryption failed"},
      {"another user's blob", foreign(other_user), "DPAPI decryption failed"},
      {"another machine's blob", foreign(other_machine), "DPAPI decryption failed"},
      {"plain Base64 that was never protected", "aGVsbG8=", "DPAPI decryption failed"},
      {"protected bytes that are not UTF-8", not_utf8({'o', 'k', 0xC3, 0x28}),
       "Failed to decode decrypted data: invalid utf-8 sequence of 1 bytes from index 2"},
      {"protected bytes cut in a sequence", not_utf8({'o', 'k', 0xE2, 0x82}),
       "Failed to decode decrypted data: incomplete utf-8 byte sequence from index 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_text(home_.credential_file("bad"), c.content);
    auto read = get_credential("bad");
    EXPECT_EQ(outcome(read), c.expected);
    // A file that cannot be read is kept as it is, neither deleted nor repaired; only a later save
    // or delete changes it.
    EXPECT_EQ(read_text(home_.credential_file("bad")), c.content)
        << "a failed get changed the file";
  }
}

// Every decoder fault the file can show reaches the caller with its description.
TEST_F(CredentialStoreTest, DecoderFaultsAreReportedWithTheirDescription) {
  // Symbols are given as byte values: the space is 32 at offset 4, and '-' and '_' of the URL-safe
  // alphabet, 45 and 95, are refused. In "QR==" the two characters hold 12 bits for one byte, so
  // the last four must be zero; 'R' is 17, binary 010001, and leaves a one there, while 'Q' is 16
  // and would pass.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"QUJD QUJD", "Invalid symbol 32, offset 4."},
      {"QU-D", "Invalid symbol 45, offset 2."},
      {"QU_D", "Invalid symbol 95, offset 2."},
      {"QUJDQ", "Invalid input length."},
      {"QR==", "Invalid last symbol 82, offset 1."},
      {"Q===", "Invalid padding."},
      {"QQ==QUJD", "Invalid padding."},
  };
  // The bad file is written directly and not by a save, so the folder has to exist first.
  ASSERT_TRUE(credentials_dir());
  for (const auto& [content, description] : cases) {
    SCOPED_TRACE(content);
    write_text(home_.credential_file("bad"), content);
    EXPECT_EQ(outcome(get_credential("bad")), "Failed to decode credential: " + description);
  }
}

TEST_F(CredentialStoreTest, PlainFileNamedCredentialsFailsTheWriteAndReadsAsAbsent) {
  // Only the product folder is real; where the credentials folder belongs there is a plain file,
  // so no path below it can exist.
  fs::create_directories(home_.product_folder());
  write_text(home_.credentials_folder(), "not a folder");

  EXPECT_EQ(outcome(save_credential("k", "v")),
            "Failed to write credential file: The system cannot find the path specified. (os "
            "error 3)");
  // Unlike the save, reading takes the impossible path as "no such credential", and so does the
  // delete. Just the command that had to store something reports the fault.
  auto read = get_credential("k");
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read.value().has_value());
  EXPECT_EQ(outcome(delete_credential("k")), "ok");
  // None of the three calls removed or replaced the file that is in the way.
  EXPECT_EQ(read_text(home_.credentials_folder()), "not a folder");
}

TEST_F(CredentialStoreTest, FolderThatCannotBeCreatedIsReportedByAllThree) {
  // One level higher than in the test above: now creating the folder itself fails, and that step
  // comes first in all three commands, so even reading reports it.
  write_text(home_.product_folder(), "a file where the product folder goes");
  const std::string expected =
      "Failed to create credentials directory: Cannot create a file when that file already "
      "exists. (os error 183)";
  EXPECT_EQ(outcome(save_credential("k", "v")), expected);
  EXPECT_EQ(outcome(get_credential("k")), expected);
  EXPECT_EQ(outcome(delete_credential("k")), expected);
}

TEST_F(CredentialStoreTest, NoDataFolderIsReportedAfterTheKeyChecks) {
  // Both have to go, because HOME serves as the fallback when XDG_DATA_HOME is missing.
  home_.environment().unset("XDG_DATA_HOME");
  home_.environment().unset("HOME");
  const std::string expected = "Could not determine local app data directory";
  EXPECT_EQ(outcome(save_credential("k", "v")), expected);
  EXPECT_EQ(outcome(get_credential("k")), expected);
  EXPECT_EQ(outcome(delete_credential("k")), expected);
  // There is still no data folder, yet the limits and the key form are what gets reported, so
  // these checks need no disk and come first.
  EXPECT_EQ(outcome(save_credential("k", std::string(50001, 'v'))), kValueTooLong);
  EXPECT_EQ(outcome(get_credential("..")), kInvalidKey);
}

// "Read-only" is the file attribute, i.e. the owner's write bit here. The tests
// may run as root, whom permissions do not stop: the store checks the bit itself.
TEST_F(CredentialStoreTest, ReadOnlyFileIsRemovedByDeleteAndRefusedBySave) {
  ASSERT_EQ(outcome(save_credential("locked", "old")), "ok");
  // Takes away the owner's write bit and nothing else. A save puts a new file in place by
  // renaming, which needs write access to the folder and not to the old file, so the system alone
  // would let it happen.
  fs::permissions(home_.credential_file("locked"), fs::perms::owner_read | fs::perms::group_read);

  EXPECT_EQ(outcome(save_credential("locked", "new")),
            "Failed to write credential file: Access is denied. (os error 5)");
  // The refused save left the old value in place and readable.
  auto read = get_credential("locked");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value(), "old");

  // Deleting does not heed the bit, so a locked credential can still be removed.
  EXPECT_EQ(outcome(delete_credential("locked")), "ok");
  EXPECT_FALSE(fs::exists(home_.credential_file("locked")));
}

TEST_F(CredentialStoreTest, FolderInPlaceOfACredentialFileFailsEachCommandAsAccessDenied) {
  // Creates the parent folders on the way, then a folder with exactly the name the credential's
  // file would have.
  fs::create_directories(home_.credential_file("odd"));
  EXPECT_EQ(outcome(save_credential("odd", "v")),
            "Failed to write credential file: Access is denied. (os error 5)");
  // Not treated as absent: something is there under the name, so reading fails, in contrast to a
  // missing file.
  EXPECT_EQ(outcome(get_credential("odd")),
            "Failed to read credential file: Access is denied. (os error 5)");
  EXPECT_EQ(outcome(delete_credential("odd")),
            "Failed to delete credential: Access is denied. (os error 5)");
}

// On Windows the folder is case-insensitive and "Key" and "key" name one file.
// Linux file systems are usually case-sensitive, so there they are two
// credentials; the store folds nothing itself, so the folder decides.
TEST_F(CredentialStoreTest, LetterCaseOfKeysIsDecidedByTheFolder) {
  ASSERT_TRUE(credentials_dir());
  // Asks the file system itself: a file written in small letters is looked up in capitals. The
  // answer depends on where the test's home lies, so both branches below have to stay correct.
  write_text(home_.credentials_folder() / "probe", "");
  const bool case_insensitive = fs::exists(home_.credentials_folder() / "PROBE");
  // Removed again so that the probe cannot be mistaken for something the store wrote.
  fs::remove(home_.credentials_folder() / "probe");

  ASSERT_EQ(outcome(save_credential("Key", "saved under Key")), "ok");
  auto read = get_credential("key");
  ASSERT_TRUE(read) << read.error();
  if (case_insensitive) {
    EXPECT_EQ(read.value(), "saved under Key");
  } else {
    // "Key" must not answer for "key" here, and after both are saved each keeps its own value.
    EXPECT_FALSE(read.value().has_value());
    ASSERT_EQ(outcome(save_credential("key", "saved under key")), "ok");
    EXPECT_EQ(get_credential("Key").value(), "saved under Key");
    EXPECT_EQ(get_credential("key").value(), "saved under key");
  }
}

TEST_F(CredentialStoreTest, TenConcurrentSavesOfDifferentKeysAllLand) {
  // A fresh home: the saves also race to create the master key.
  constexpr int kKeys = 10;
  // Sized before the threads start, so each thread writes to an element of its own and the vector
  // is never resized under them; no lock is needed.
  std::vector<std::string> errors(kKeys);
  std::vector<std::thread> threads;
  for (int i = 0; i < kKeys; ++i) {
    // i is captured by value, as the loop variable moves on while the threads run. Assertions are
    // left to the main thread, and the threads only note their outcome.
    threads.emplace_back([i, &errors] {
      auto saved = save_credential("key" + std::to_string(i), "value " + std::to_string(i));
      errors[static_cast<std::size_t>(i)] = outcome(saved);
    });
  }
  // All threads must have ended before their outcomes are read.
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kKeys; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(errors[static_cast<std::size_t>(i)], "ok");
    // Opening each value afterwards proves that the ten saves settled on one master key; a save
    // that had used a different one would fail to decrypt.
    auto read = get_credential("key" + std::to_string(i));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read.value(), "value " + std::to_string(i));
  }
}

TEST_F(CredentialStoreTest, ConcurrentDeletesOfFourKeysAllSucceed) {
  const std::vector<std::string> keys = {"id_token", "access_token", "refresh_token", "email"};
  // All four are saved one after another first, so the threads below race only in deleting.
  for (const auto& key : keys) ASSERT_EQ(outcome(save_credential(key, "v")), "ok");

  std::vector<std::string> errors(keys.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The lists are shared by reference and outlive the threads, which are joined in this test;
    // the index is a copy of its own for each thread.
    threads.emplace_back([&, i] { errors[i] = outcome(delete_credential(keys[i])); });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // A delete also clears leftovers in the shared folder, so four at once must not trip over each
    // other's files.
    EXPECT_EQ(errors[i], "ok") << keys[i];
    EXPECT_FALSE(fs::exists(home_.credential_file(keys[i]))) << keys[i];
  }
}

TEST_F(CredentialStoreTest, WithoutSecretServiceTheMasterKeyIsAFileOnlyTheUserCanRead) {
  // The key file does not exist beforehand; this first save has to create it.
  ASSERT_EQ(outcome(save_credential("k", "v")), "ok");
  ASSERT_TRUE(fs::exists(home_.key_file()));
  // Owner only, both for the key and for the two folders. The bits are compared exactly, so one
  // extra permission for the group would fail.
  EXPECT_EQ(testing::permission_bits(home_.key_file()), 0600u);
  EXPECT_EQ(testing::permission_bits(home_.key_file().parent_path()), 0700u);
  EXPECT_EQ(testing::permission_bits(home_.credentials_folder()), 0700u);
  // The file holds the 32 key bytes and nothing else, no header and no line end.
  EXPECT_EQ(fs::file_size(home_.key_file()), 32u);
  // The key is nowhere in the credential file.
  const std::string key = read_text(home_.key_file());
  const auto blob = decode_base64(read_text(home_.credential_file("k"))).value();
  // Searched in the decoded bytes, because in the Base64 text the key would look different and a
  // leak would go unnoticed. std::search returns the end when nothing is found.
  EXPECT_EQ(std::search(blob.begin(), blob.end(), key.begin(), key.end()), blob.end());
}

}  // namespace
}  // namespace talvexia
