// A function with a frame handler of its own that skips the fault it makes,
// as a module's processor probe does (Windows): Probe(kind, address) reads
// `address` (kind 0) or executes an undefined instruction (kind 1, ud2 or
// udf), and its frame handler resumes it past that with 1 as its result; 0
// would mean the instruction completed. Shared by the fixture module that
// handles exceptions itself and the guard's unit test.
#pragma once

#include <cstdint>

#ifdef _WIN32
extern "C" intptr_t fixture_Probe(int kind, const void* address);
#endif
