// Parts of the C++ runtime that a statically linked Windows DLL takes from
// the module in place of the runtime's own.
//
// The module never lets an exception reach std::terminate (every function the
// host calls contains them), so the symbol demangler that the runtime's
// verbose terminate handler pulls in is left out.
#include <cstddef>
#include <cstdlib>

#if defined(_LIBCPP_VERSION)
// libc++abi (Zig's, for Windows arm64).
namespace __cxxabiv1 {

// Its terminate handler cannot be replaced, but the demangler it calls can,
// by one that demangles nothing (status -2: "not a mangled name"); the
// handler then prints the name as it is. The demangler left out is some
// 80 KB of the DLL's 256 KB budget.
extern "C" char* __cxa_demangle(const char*, char*, std::size_t*, int* status) {
  if (status) *status = -2;
  return nullptr;
}

// Each thread's exception state (caught exceptions, uncaught count), in the
// layout libc++abi reads, kept in the module's own thread-local storage as
// libc++abi does when built for thread_local. Its default keeps it in a
// fiber-local slot with a destructor in the module, which Windows would call
// at every later thread exit, after the host has unloaded the module.
namespace {
struct EhGlobals {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};
thread_local EhGlobals g_ehGlobals{};
}  // namespace
extern "C" void* __cxa_get_globals() { return &g_ehGlobals; }
extern "C" void* __cxa_get_globals_fast() { return &g_ehGlobals; }

}  // namespace __cxxabiv1
#else
// libstdc++ (mingw-w64): the verbose handler and its demangler (about 45 KB)
// are replaced by a plain abort.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
#endif
