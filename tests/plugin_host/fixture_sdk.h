// What the fixture modules share, as plug-ins written against the interface's
// records: the export of their entry point, the look-up of host services by
// name, function fields, counts of tables, the host's object header, and the
// data of a class where the host says it lies (forSystemUse, written at
// registration).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "sdk/record_view.h"

#ifdef _WIN32
#define FIXTURE_EXPORT extern "C" __declspec(dllexport)
#else
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace sdkfixture {

using Lookup = void* (*)(const char*);
inline Lookup g_lookup = nullptr;

template <class F>
F Service(const char* name) {
  return g_lookup ? reinterpret_cast<F>(g_lookup(name)) : nullptr;
}

template <class F>
uintptr_t Fn(F* f) { return reinterpret_cast<uintptr_t>(f); }

template <class T, size_t N>
constexpr intptr_t CountOf(T (&)[N]) { return static_cast<intptr_t>(N); }

// The host's header at the start of every object; a class without a
// registered superclass has its data right after it.
inline constexpr size_t kObjectHeaderSize = 48;

// The class's own data in an instance: where the host placed it.
template <class Data, class Record>
Data* DataOf(void* instance, const Record& record) {
  return reinterpret_cast<Data*>(static_cast<char*>(instance) + record.forSystemUse);
}

inline void* NewString(const std::string& s) {
  auto build = Service<void* (*)(const char*, int)>("REALBuildString");
  return build ? build(s.data(), static_cast<int>(s.size())) : nullptr;
}

// Registers `record` with the named service, when the host offers it.
template <class Record>
void Register(const char* service, Record* record) {
  if (auto reg = Service<void (*)(Record*)>(service)) reg(record);
}

// The record version of the interface these fixtures are written for.
inline constexpr uint32_t kVersion = 13;

constexpr fakehost::RawMethod Method(const char* declaration, uintptr_t function,
                                     uintptr_t setter = 0) {
  return {.function = function, .setter = setter, .declaration = declaration, .flags = 0x200};
}
constexpr fakehost::RawProperty Property(const char* name, const char* type, uintptr_t getter,
                                         uintptr_t setter, int32_t parameter = 0,
                                         const char* group = nullptr) {
  return {.group = group, .name = name, .type = type, .flags = 0x202, .getter = getter,
          .setter = setter, .parameter = parameter};
}

}  // namespace sdkfixture
