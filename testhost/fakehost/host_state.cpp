// The fake host's handles: strings and arrays made, released and kept back
// from reuse for a while, and described for the call log; and the lock over
// every host.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fakehost/host_state.h"
#include "sdk/array_elements.h"

namespace fakehost {

// A string or array handle is the address of a small block, and what it stands for is kept in a
// map keyed by that address, so a handle is checked by look-up and not by reading the block.
// Making one records it with one reference. Releasing the last reference erases the record, then
// buries the block, so a stale handle is counted or described as freed while its address is held
// back.
std::recursive_mutex g_mutex;

// The width is a minimum: 0x1F at width 8 gives 0x0000001F, and a longer value keeps all its
// digits.
std::string Hex(uint64_t v, int width) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%0*llX", width, static_cast<unsigned long long>(v));
  return buf;
}

std::string Ptr(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

// Quotes and backslashes are escaped too, so the closing quote is unambiguous. A newline becomes
// \x0A, and 41 bytes give 40 and then "...".
std::string Preview(const std::string& bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size() && i < 40; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    }
  }
  return out + (bytes.size() > 40 ? "...\"" : "\"");
}

// --- Handles -------------------------------------------------------------------

void* Host::State::allocate(size_t size) {
  void* p = std::calloc(1, size);
  if (!p) throw std::bad_alloc();
  dead.erase(p);
  return p;
}

void Host::State::bury(void* p, size_t size) {
  std::memset(p, 0xDD, size);
  dead.insert(p);
  quarantine.push_back(p);
  // The block numbered kQuarantine + 1 pushes out the oldest. Its address leaves `dead` before the
  // free, since calloc may hand it out again.
  if (quarantine.size() > kQuarantine) {
    dead.erase(quarantine.front());
    std::free(quarantine.front());
    quarantine.pop_front();
  }
}

std::string Host::State::describe(const void* h) const {
  if (!h) return "nil";
  if (auto it = strings.find(h); it != strings.end())
    return "string " + Preview(it->second.bytes) + " refs=" + std::to_string(it->second.refs);
  if (auto it = objects.find(h); it != objects.end())
    return "object " + it->second.info.className + " refs=" +
           std::to_string(it->second.info.refs);
  if (auto it = arrays.find(h); it != arrays.end())
    return "array refs=" + std::to_string(it->second.refs);
  return dead.count(h) ? "freed handle " + Ptr(h) : "unknown handle " + Ptr(h);
}

// Null is let through uncounted; another handle that is not a live string adds to badHandles.
StringInfo* Host::State::liveString(const void* h) {
  auto it = strings.find(h);
  if (it != strings.end()) return &it->second;
  if (h) ++badHandles;
  return nullptr;
}

ObjRec* Host::State::liveObject(const void* h) {
  auto it = objects.find(h);
  if (it != objects.end()) return &it->second;
  if (h) ++badHandles;
  return nullptr;
}

void* Host::State::newString(std::string bytes, bool labelled, uint32_t encoding) {
  void* h = allocate(kHandleBlockSize);
  std::memcpy(h, "FHSTRNG", 8);
  strings[h] = StringInfo{std::move(bytes), labelled, encoding, 1, ++serials};
  return h;
}

void Host::State::releaseString(void* h) {
  auto it = strings.find(h);
  if (it == strings.end()) {
    if (h) ++badReleases;
    return;
  }
  // Going from 2 to 1 ends here. After the last release the record is gone, so one more counts as
  // a bad release.
  if (--it->second.refs > 0) return;
  strings.erase(it);
  bury(h, kHandleBlockSize);
}

void* Host::State::newArray(int32_t type, int64_t upperBound) {
  void* h = allocate(kHandleBlockSize);
  std::memcpy(h, "FHARRAY", 8);
  ArrayInfo info{type, upperBound, 1, ++serials, {}};
  // An upper bound of 4 gives 5 zeroed elements and -1 gives none; the clamp limits the storage,
  // while the record keeps the bound as passed.
  info.elements.resize(static_cast<size_t>(std::clamp<int64_t>(upperBound + 1, 0, kMaxRecordCount)));
  arrays[h] = std::move(info);
  return h;
}

void Host::State::releaseArray(void* h) {
  auto it = arrays.find(h);
  if (it == arrays.end()) {
    if (h) ++badReleases;
    return;
  }
  if (--it->second.refs > 0) return;
  // The references are copied out because erasing the record destroys its elements. They are
  // released last, when the array is already dead to a call that comes back in.
  std::vector<void*> held;
  if (HoldsReferences(it->second.elementType))
    for (uint64_t e : it->second.elements)
      if (e) held.push_back(reinterpret_cast<void*>(static_cast<uintptr_t>(e)));
  arrays.erase(it);
  bury(h, kHandleBlockSize);
  for (void* e : held) {
    if (strings.count(e)) releaseString(e);
    else releaseObject(e);
  }
}

}  // namespace fakehost
