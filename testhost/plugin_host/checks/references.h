// The reference account: what a withheld release service explains, and
// the `unbalanced` finding.
#pragma once

#include <string>
#include <vector>

#include "fakehost/fake_host.h"
#include "plugin_host/options.h"

namespace testhost {

// The withheld release services that account for every live handle: a
// module that could not look up REALUnlockObject cannot release objects or
// arrays (nor the strings such objects hold), one without REALUnlockString
// cannot release strings. Empty when something is left unexplained, or a
// release went wrong.
std::vector<std::string> Explanation(const Options& o, const fakehost::Host& host);

}  // namespace testhost
