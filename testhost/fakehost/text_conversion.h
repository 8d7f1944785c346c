// Conversion of string bytes between the encodings of the host's scheme that
// the fake host knows (the list in fake_host.h), as REALConvertString does it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fakehost {

// Converts bytes between two encodings of the list; nullopt for other codes.
// Unlabelled input, and input labelled kNone, is read as UTF-8.
std::optional<std::string> Convert(const std::string& in, bool labelled, uint32_t from,
                                   uint32_t to);

}  // namespace fakehost
