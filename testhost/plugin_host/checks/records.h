// The records a module registered: what the registry found while it read
// each record as it was handed over, and the `problems` finding (malformed
// records and misbehaving members alike are problems of the report).
#pragma once

#include <string>
#include <vector>

#include "fakehost/fake_host.h"

namespace testhost {

// The registry read the records with the same reader as the report: only
// what it alone can tell (the order of registrations) is added.
void AddRegistryProblems(const fakehost::Host& host, std::vector<std::string>* problems);

}  // namespace testhost
