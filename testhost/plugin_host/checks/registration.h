// What the module asked of the host to register its records, and the
// services it looked up that this host does not offer (`not-offered`).
#pragma once

#include <string>
#include <vector>

#include "fakehost/fake_host.h"
#include "plugin_host/options.h"

namespace testhost {

// A registration that did not reach the host is a problem, never an empty
// success: one whose service was withheld when the module asked for it, and
// one by a registration service of the plug-in interface that this host
// does not offer (what it registers could not be listed).
void RegistrationProblems(const Options& o, const fakehost::Host& host,
                          std::vector<std::string>* problems);

}  // namespace testhost
