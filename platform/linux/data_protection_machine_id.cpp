/*
 * Tries the candidate files in order and returns the first id that passes the checks; a file that
 * is missing or malformed is passed over without an error. Lower-casing makes the same id compare
 * equal however its digits were written.
 */
#include "platform/linux/data_protection_machine_id.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace platform::detail {
namespace {

constexpr std::size_t kMachineIdLength = 32;
// The file is one line of 32 digits; anything much longer is not a machine id.
constexpr std::size_t kReadLimit = 128;

std::optional<std::string> machine_id_in(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kReadLimit, '\0');
  // A file shorter than the limit puts the stream in a failed state, but gcount still tells what
  // arrived: 32 digits and a line feed give 33, trimmed to 32 below.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (text.size() != kMachineIdLength) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(),
                   [](unsigned char c) { return std::isxdigit(c) != 0; })) {
    return std::nullopt;
  }
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::optional<std::string> read_machine_id(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& file : candidates) {
    if (auto id = machine_id_in(file)) return id;
  }
  return std::nullopt;
}

}  // namespace platform::detail
