// The module never lets an exception reach std::terminate (every function the
// host calls contains them), so the symbol demangler that the C++ runtime's
// verbose terminate handler pulls into a statically linked DLL is left out.
#include <cstddef>
#include <cstdlib>

#if defined(_LIBCPP_VERSION)
// libc++abi (Zig's, for Windows arm64): its terminate handler cannot be
// replaced, but the demangler it calls can, by one that demangles nothing
// (status -2: "not a mangled name"); the handler then prints the name as it
// is. The demangler left out is some 80 KB of the 256 KB budget.
namespace __cxxabiv1 {
extern "C" char* __cxa_demangle(const char*, char*, std::size_t*, int* status) {
  if (status) *status = -2;
  return nullptr;
}
}  // namespace __cxxabiv1
#else
// libstdc++ (mingw-w64): the verbose handler and its demangler (about 45 KB)
// are replaced by a plain abort.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
#endif
