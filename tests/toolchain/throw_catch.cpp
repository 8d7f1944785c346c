// The toolchain's C++ runtime on its target: a standard exception thrown and
// caught, with its message intact, in a program of its own.
#include <cstdio>
#include <cstring>
#include <stdexcept>

int main() {
  try {
    throw std::runtime_error("thrown on the target");
  } catch (const std::exception& e) {
    if (std::strcmp(e.what(), "thrown on the target") != 0) return 2;
    std::puts("caught std::runtime_error");
    return 0;
  }
  return 1;
}
