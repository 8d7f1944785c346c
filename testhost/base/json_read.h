// Reading JSON text back into a Json value: the reports of other plugin-hosts
// (package mode) and reports kept from earlier runs (diff).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace testhost {

// The value of `text`, or nothing with `*error` saying where it is malformed.
std::optional<Json> ParseJson(std::string_view text, std::string* error);

}  // namespace testhost
