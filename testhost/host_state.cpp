// The fake host's handles and objects: strings, arrays and objects made,
// released and accounted for, their property setters, and the raising of
// exception objects.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host_state.h"

namespace fakehost {

std::recursive_mutex g_mutex;

std::string Hex(uint64_t v, int width) {
  char buf[24];
  // The width is the least number of digits after "0x", so 0x100 at width 8 prints as 0x00000100.
  std::snprintf(buf, sizeof buf, "0x%0*llX", width, static_cast<unsigned long long>(v));
  return buf;
}

std::string Ptr(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

std::string Preview(const std::string& bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size() && i < 40; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // Quotes and backslashes are escaped too, so the quoted form stays unambiguous; a newline
    // shows as \x0A. The limit of 40 counts source bytes, not printed characters.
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

namespace {

constexpr const char* kExceptionClasses[] = {
    "RuntimeException",     "UnsupportedOperationException", "OutOfMemoryException",
    "OutOfBoundsException", "IllegalCastException",
};

bool SameNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  // Equal lengths are needed first, so the loop can't run past the end of either string.
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool IsExceptionClass(const std::string& name) {
  for (const char* c : kExceptionClasses)
    if (name == c) return true;
  return false;
}

}  // namespace

// --- Handles -------------------------------------------------------------------

void* Host::State::allocate(size_t size) {
  void* p = std::calloc(1, size);
  if (!p) throw std::bad_alloc();
  dead.erase(p);
  return p;
}

void Host::State::bury(void* p, size_t size) {
  // The block stays allocated while in quarantine, so a stale handle can't match a new one and
  // describe can call it freed. The fill also wipes out the tag.
  std::memset(p, 0xDD, size);
  dead.insert(p);
  quarantine.push_back(p);
  if (quarantine.size() > kQuarantine) {
    // The 1025th burial pushes out the oldest block. Its address leaves `dead` before the free,
    // because malloc may hand it out again from then on.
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
  // Seven letters and the terminator make 8 bytes. The block serves only as an address and a tag;
  // the contents live in the table under that address.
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
  // Only the last release gets past this line. The entry is erased before the block is buried, so
  // the handle is no longer live by then.
  if (--it->second.refs > 0) return;
  strings.erase(it);
  bury(h, kHandleBlockSize);
}

void* Host::State::newArray(int32_t type, int64_t upperBound) {
  void* h = allocate(kHandleBlockSize);
  std::memcpy(h, "FHARRAY", 8);
  arrays[h] = ArrayInfo{type, upperBound, 1, ++serials};
  return h;
}

void Host::State::releaseArray(void* h) {
  auto it = arrays.find(h);
  if (it == arrays.end()) {
    if (h) ++badReleases;
    return;
  }
  if (--it->second.refs > 0) return;
  arrays.erase(it);
  bury(h, kHandleBlockSize);
}

// --- Objects -------------------------------------------------------------------

void* Host::State::createObject(const std::string& className) {
  ObjRec rec;
  rec.info.className = className;
  rec.info.isException = IsExceptionClass(className);
  // Exception classes need no registration. They have no chain, no constructors to run and no
  // instance data.
  if (!rec.info.isException) {
    const RawClass* c = findClass(className);
    if (!c) return nullptr;
    size_t standIn = 0;
    // The walk goes from the class up to its base and stops at 64 entries or at a class already
    // seen, so a loop of superclass names can't hang it.
    while (c && rec.chain.size() < 64 &&
           std::find(rec.chain.begin(), rec.chain.end(), c) == rec.chain.end()) {
      rec.chain.push_back(c);
      if (!c->superName) break;
      const RawClass* parent = findClass(c->superName);
      // A superclass that is named but not registered ends the walk, and room for its data is kept
      // in front of the registered classes.
      if (!parent) standIn = kStandInDataSize;
      c = parent;
    }
    std::reverse(rec.chain.begin(), rec.chain.end());
    size_t offset = standIn;
    for (const RawClass* k : rec.chain) {
      rec.offsets.push_back(offset);
      offset += static_cast<size_t>(std::min<fakehost::Word>(k->dataSize, kMaxDataSize));
    }
    rec.info.dataSize = offset;
  }
  void* h = allocate(kHeaderSize + rec.info.dataSize);
  std::memcpy(h, "FHOBJCT", 8);
  rec.info.refs = 1;
  rec.info.serial = ++serials;
  // rec is moved away on the next line, and a constructor may call back and change `objects`, so
  // the loop runs over its own copy.
  std::vector<const RawClass*> chain = rec.chain;
  // The object must be in the table before its constructors run, so that calls they make with this
  // handle find it live.
  objects[h] = std::move(rec);
  for (const RawClass* k : chain)  // base first
    if (k->constructor) reinterpret_cast<void (*)(void*)>(k->constructor)(h);
  return h;
}

void Host::State::releaseObject(void* h) {
  auto it = objects.find(h);
  // While the destructors run the count is already 0, so a release from inside them is counted as
  // bad instead of starting the destruction again.
  if (it == objects.end() || it->second.info.refs <= 0) {
    if (h) ++badReleases;
    return;
  }
  if (--it->second.info.refs > 0) return;
  std::vector<const RawClass*> chain = it->second.chain;
  for (auto k = chain.rbegin(); k != chain.rend(); ++k)  // most derived first
    if ((*k)->destructor) reinterpret_cast<void (*)(void*)>((*k)->destructor)(h);
  it = objects.find(h);  // the destructors may have called the host
  // The strings and the size are collected while the record still exists, since erasing it
  // invalidates `it`. The references held by the properties are then given up one by one.
  std::vector<void*> held;
  for (auto& [name, s] : it->second.strings)
    if (s) held.push_back(s);
  size_t size = kHeaderSize + it->second.info.dataSize;
  objects.erase(it);
  for (void* s : held) releaseString(s);
  bury(h, size);
}

namespace {

// A property record of the object's classes by name (most derived first).
const RawProperty* FindProperty(const ObjRec& rec, const std::string& name, size_t* offset) {
  // The decrement inside the condition lets an unsigned index reach 0 and stop. The first match
  // wins, so a derived class hides a base property of the same name, and the offset returned is
  // that of the declaring class.
  for (size_t i = rec.chain.size(); i-- > 0;) {
    const RawClass* c = rec.chain[i];
    if (!c->properties || c->propertyCount <= 0 || c->propertyCount > kMaxTableCount) continue;
    for (int64_t p = 0; p < c->propertyCount; ++p) {
      const RawProperty& prop = c->properties[p];
      if (prop.name && name == prop.name) {
        *offset = rec.offsets[i];
        return &prop;
      }
    }
  }
  return nullptr;
}

bool IsIntegerType(const char* type) {
  if (!type) return false;
  std::string t = type;
  for (const char* n : {"integer", "int8", "int16", "int32", "int64", "uint8", "uint16",
                        "uint32", "uint64", "color", "ptr"})
    if (SameNoCase(t, n)) return true;
  return false;
}

}  // namespace

uint8_t Host::State::setString(void* obj, const char* prop, void* str) {
  ObjRec* rec = liveObject(obj);
  // A nil string is accepted and clears the property; a non-nil one must be live.
  if (!rec || !prop || (str && !liveString(str))) return 0;
  std::string name = prop;
  size_t offset = 0;
  if (rec->info.isException) {
    if (name != "Message") return 0;
  } else {
    const RawProperty* p = FindProperty(*rec, name, &offset);
    if (!p || !p->type || !SameNoCase(p->type, "string")) return 0;
  }
  // The new reference is taken before the old one is dropped. Setting a property to the string it
  // already holds, with one reference, goes from 1 to 2 and back to 1 instead of freeing it.
  if (str) ++strings[str].refs;
  void* old = rec->strings.count(name) ? rec->strings[name] : nullptr;
  rec->strings[name] = str;
  if (old) releaseString(old);
  // The answer comes from the state's setting and doesn't affect the store, which is already done
  // here.
  return setterAnswer;
}

uint8_t Host::State::setInteger(void* obj, const char* prop, int64_t value) {
  ObjRec* rec = liveObject(obj);
  if (!rec || !prop) return 0;
  std::string name = prop;
  if (rec->info.isException) {
    if (name != "ErrorNumber") return 0;
  } else {
    size_t offset = 0;
    const RawProperty* p = FindProperty(*rec, name, &offset);
    if (!p || !IsIntegerType(p->type)) return 0;
    // A property the host stores itself lives in the instance data.
    bool direct = p->getter == kAllOnes && p->setter == kAllOnes;
    size_t at = offset + static_cast<size_t>(p->parameter);
    const intptr_t word = static_cast<intptr_t>(value);
    // The whole word must fit into the instance data. With offset 64 and parameter 8 it starts at
    // 72, so an 8-byte word needs a dataSize of at least 80.
    if (direct && p->parameter >= 0 && at + sizeof word <= rec->info.dataSize)
      std::memcpy(Host::instanceData(obj) + at, &word, sizeof word);
  }
  // The value is recorded by name in either case, including properties with their own accessors
  // and an exception's ErrorNumber.
  rec->integers[name] = value;
  return setterAnswer;
}

void Host::State::raise(void* obj) {
  // Every call counts, even one with nil or a dead handle, which leaves the pending exception as
  // it was.
  ++raised;
  if (!obj || !liveObject(obj)) return;
  // The host takes its own reference before it drops the old one, so raising the object that is
  // already pending doesn't destroy it.
  ++objects[obj].info.refs;
  void* old = pending;
  pending = obj;
  if (old) releaseObject(old);
}

}  // namespace fakehost
