// A plug-in module in the interface's record forms whose start-up asks the
// host for its version and registers nothing: a host gets nothing from it.
#include "fixture_sdk.h"

using namespace sdkfixture;

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
  if (auto version = Service<double (*)()>("REALGetRBVersion")) version();
}
