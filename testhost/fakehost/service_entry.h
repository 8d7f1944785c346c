// What the fake host's service entry points share (the services_*.cpp files
// of each family): the start every one of them is written with, the glue's
// Boolean, references to handles of any kind, values as bits, and the order
// of two texts.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "fakehost/host_state.h"
#include "fakehost/keep_teb.h"
#include "sdk/limits.h"

namespace fakehost::entries {

using State = Services::State;

// The glue's Boolean is a signed byte.
using Boolean = int8_t;

// Logs the call and applies the controls: throws when told to, and answers
// false when the service should answer nil and do nothing (services.cpp).
bool enter(State& s, Service svc, std::string detail);

// The start of every entry point: x18 kept for the module (keep_teb.h), the
// host lock and the current host's state `s`; with no current host the
// entry point answers `nil`.
#define HOST_STATE(nil)                   \
  [[maybe_unused]] const KeepTeb keepTeb; \
  const Lock hold;                        \
  State* s = Services::state();           \
  if (!s) return nil
// ... then the call logged and the controls applied; told to answer nil, the
// entry point answers `nil`.
#define ENTER(svc, detail, nil)           \
  HOST_STATE(nil);                        \
  if (!enter(*s, svc, detail)) return nil

// Takes a reference to a handle of any kind the host made.
inline void Retain(State& s, void* h) {
  if (!h) return;
  if (auto it = s.strings.find(h); it != s.strings.end()) ++it->second.refs;
  else if (auto o = s.objects.find(h); o != s.objects.end()) ++o->second.info.refs;
  else if (auto a = s.arrays.find(h); a != s.arrays.end()) ++a->second.refs;
}

inline void Release(State& s, void* h) {
  if (!h) return;
  if (s.strings.count(h)) s.releaseString(h);
  else if (s.arrays.count(h)) s.releaseArray(h);
  else s.releaseObject(h);
}

inline bool IsLive(const State& s, const void* h) {
  return s.strings.count(h) || s.objects.count(h) || s.arrays.count(h);
}

template <class T>
uint64_t BitsOf(T v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof v);
  return bits;
}

template <class T>
T FromBits(uint64_t bits) {
  T v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// A lower-cased copy, for ordering without regard to ASCII case.
inline std::string Lower(std::string t) {
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

inline intptr_t Order(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

// What a name the module hands a look-up says, read no further than
// kMaxAskedName bytes and its NUL: "nil" for none; a name with no NUL there
// is shown cut after kMaxAskedName bytes, kCutMark after them.
inline constexpr const char* kCutMark = "...[cut]";
inline std::string AskedName(const char* p) {
  if (!p) return "nil";
  std::string out;
  for (size_t i = 0; p[i] != 0; ++i) {
    if (i == kMaxAskedName) return out + kCutMark;
    out += p[i];
  }
  return out;
}

}  // namespace fakehost::entries
