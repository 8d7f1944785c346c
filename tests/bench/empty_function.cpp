// The references for member calls, compiled apart from their callers so that
// they cannot be inlined: a function that does nothing, and a getter and
// setter of a plain byte, the observer's Enabled as it was before it became
// a relaxed atomic.
#include <cstdint>

namespace bench {
void emptyFunction(void*, void*, void*, void*, void*) {}

uint8_t plainByte = 0;
uint64_t plainByteGet() { return plainByte; }
void plainByteSet(uint8_t value) { plainByte = value; }
}  // namespace bench
