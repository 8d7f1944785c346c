// The module never lets an exception reach std::terminate (every function the
// host calls contains them), so the runtime's verbose terminate handler and
// the symbol demangler it pulls in (about 45 KB) are replaced by a plain abort.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
