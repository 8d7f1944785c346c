// The text of --help.
#pragma once

#include <string>

namespace testhost {

std::string HelpText();

}  // namespace testhost
