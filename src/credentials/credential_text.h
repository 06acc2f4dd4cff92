// A credential file's content: the value protected for the current user and
// machine, as one line of Base64; written and read with the store's texts.
#pragma once

#include <string>
#include <string_view>

#include "platform/data_protection.h"
#include "platform/result.h"

namespace talvexia {

// What a credential file holds for `value`.
fw::Result<std::string> credential_file_text(std::string_view value,
                                             const platform::DataProtectionOptions& options = {});

// The value a credential file's content holds.
fw::Result<std::string> credential_from_file_text(
    std::string_view text, const platform::DataProtectionOptions& options = {});

}  // namespace talvexia
