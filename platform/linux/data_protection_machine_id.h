// The machine's identity as systemd and D-Bus keep it (machine-id(5)): 32
// hexadecimal digits on one line. Mixed into the data-protection key so that a
// blob copied to another machine does not open there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::detail {

// The id from the first of `candidates` that holds a valid one, in lower case;
// nothing when none does (absent, empty, or "uninitialized" during first boot).
std::optional<std::string> read_machine_id(const std::vector<std::filesystem::path>& candidates);

}  // namespace platform::detail
