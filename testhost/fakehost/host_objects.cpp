// The fake host's objects: made of a registered class the way the host makes
// them (the object header, then each class's data, base first, and the
// constructors run), released (the destructors run, and what the object
// holds released), the property setters of REALSetPropValueString and
// REALSetPropValueInteger, and exception objects raised.
#include <algorithm>
#include <cstring>

#include "fakehost/host_state.h"
#include "invoke/declaration.h"

namespace fakehost {

namespace {

// Host objects here are kept in the `objects` map, each handle with a record of its reference
// count, class chain, data offsets and held strings. Creation fills in that record before any
// constructor runs, setters look properties up through the same chain, and release walks the chain
// backwards before dropping the record and then what it held. Offsets in a record count from the
// instance data, past the object header. Exceptions and variants have an empty chain, so their
// values live in the record alone.
constexpr const char* kExceptionClasses[] = {
    "RuntimeException",     "UnsupportedOperationException", "OutOfMemoryException",
    "OutOfBoundsException", "IllegalCastException",
};

// A missing type counts as scalar, so releaseObject leaves such a property's word alone instead of
// treating it as a handle.
bool IsScalarType(const char* type) {
  if (!type) return true;
  for (const char* n : {"integer", "int8", "int16", "int32", "int64", "uint8", "uint16", "uint32",
                        "uint64", "uinteger", "color", "ptr", "boolean", "double", "single",
                        "currency"})
    if (testhost::SameName(type, n)) return true;
  return false;
}

}  // namespace

bool IsExceptionClass(const std::string& name) {
  for (const char* c : kExceptionClasses)
    if (name == c) return true;
  return false;
}

// The first entry wins when a name occurs twice. Objects keep pointers to these entries in their
// chains, so an entry must stay at its address while an object made from it lives.
const ClassEntry* Host::State::classEntry(const std::string& name) const {
  for (const ClassEntry& e : classes)
    if (e.name == name) return &e;
  return nullptr;
}

const ClassEntry* Host::State::classEntryOf(const void* record) const {
  for (const ClassEntry& e : classes)
    if (e.record == record && record) return &e;
  return nullptr;
}

namespace {

// The registered classes of an object of `leaf`, base first, and whether an
// unregistered superclass (such as NSPanelQVX) stands in below them.
std::vector<const ClassEntry*> ChainOf(const Services::State& s, const ClassEntry* leaf,
                                       bool* standIn) {
  std::vector<const ClassEntry*> chain;
  *standIn = false;
  const ClassEntry* c = leaf;
  // Ends the walk at 64 classes or at the first class met again: if A names B as its superclass
  // and B names A, the chain is just those two.
  while (c && chain.size() < 64 && std::find(chain.begin(), chain.end(), c) == chain.end()) {
    chain.push_back(c);
    if (c->superName.empty()) break;
    const ClassEntry* parent = s.classEntry(c->superName);
    // A superclass that is named but not registered ends the chain, and its data goes below that
    // of every registered class.
    if (!parent) *standIn = true;
    c = parent;
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

}  // namespace

size_t Host::State::dataOffset(const ClassEntry* entry) const {
  bool standIn = false;
  size_t offset = kObjectHeaderSize;
  std::vector<const ClassEntry*> chain = ChainOf(*this, entry, &standIn);
  if (standIn) offset += kStandInDataSize;
  for (const ClassEntry* k : chain) {
    if (k == entry) break;
    offset += static_cast<size_t>(std::min<Word>(k->dataSize, static_cast<Word>(kMaxDataSize)));
  }
  return offset;
}

// An object of one of the host's own classes, which has no instance data:
// the header, one reference and the next serial number.
void* Host::State::newBuiltIn(ObjRec rec) {
  void* h = allocate(kObjectHeaderSize);
  // Seven letters and the terminating zero fill the eight bytes.
  std::memcpy(h, "FHOBJCT", 8);
  rec.info.refs = 1;
  rec.info.serial = ++serials;
  objects[h] = std::move(rec);
  return h;
}

// Exception names are tried first, so a registered class of the same name is not used here. An
// unknown name gives nil.
void* Host::State::createObject(const std::string& className) {
  if (IsExceptionClass(className)) {
    ObjRec rec;
    rec.info.className = className;
    rec.info.isException = true;
    return newBuiltIn(std::move(rec));
  }
  return createObject(classEntry(className));
}

// `value`, when not nil, must be a handle already in `strings`. The variant takes a reference of
// its own, given back when it is released, and the caller keeps theirs.
void* Host::State::newVariant(VariantInfo v, void* value) {
  ObjRec rec;
  rec.info.className = "Variant";
  rec.info.variant = std::move(v);
  if (value) {
    ++strings[value].refs;
    rec.strings[kVariantValue] = value;
  }
  return newBuiltIn(std::move(rec));
}

void* Host::State::createObject(const ClassEntry* entry) {
  if (!entry) return nullptr;
  ObjRec rec;
  rec.info.className = entry->name;
  bool standIn = false;
  rec.chain = ChainOf(*this, entry, &standIn);
  size_t offset = standIn ? kStandInDataSize : 0;
  for (const ClassEntry* k : rec.chain) {
    rec.offsets.push_back(offset);
    offset += static_cast<size_t>(std::min<Word>(k->dataSize, static_cast<Word>(kMaxDataSize)));
  }
  rec.info.dataSize = offset;
  void* h = allocate(kObjectHeaderSize + rec.info.dataSize);
  std::memcpy(h, "FHOBJCT", 8);
  rec.info.refs = 1;
  rec.info.serial = ++serials;
  // A copy, because `rec` is moved into the map next and a constructor may call the host and
  // change that map. The object is entered first so that constructors can already use its handle.
  std::vector<const ClassEntry*> chain = rec.chain;
  objects[h] = std::move(rec);
  for (const ClassEntry* k : chain)  // base first
    if (k->constructor) reinterpret_cast<void (*)(void*)>(k->constructor)(h);
  return h;
}

void Host::State::releaseObject(void* h) {
  auto it = objects.find(h);
  if (it == objects.end() || it->second.info.refs <= 0) {
    if (h) ++badReleases;
    return;
  }
  // The count stays at zero while the destructors run, so a destructor that releases its own
  // object again is counted as a bad release and does not start a second teardown.
  if (--it->second.info.refs > 0) return;
  std::vector<const ClassEntry*> chain = it->second.chain;
  for (auto k = chain.rbegin(); k != chain.rend(); ++k)  // most derived first
    if ((*k)->destructor) reinterpret_cast<void (*)(void*)>((*k)->destructor)(h);
  it = objects.find(h);  // the destructors may have called the host
  std::vector<void*> heldStrings;
  for (auto& [name, s] : it->second.strings)
    if (s) heldStrings.push_back(s);
  std::vector<void*> heldObjects;
  for (auto& [name, o] : it->second.held)
    if (o) heldObjects.push_back(o);
  // Strings, texts and objects in properties the host stores are the
  // object's references too.
  const ObjRec& rec = it->second;
  for (size_t i = 0; i < rec.chain.size(); ++i) {
    const ClassEntry* c = rec.chain[i];
    for (Count p = 0; c->properties && p < c->propertyCount && p < kMaxRecordCount; ++p) {
      const RawProperty& prop = c->properties[p];
      const size_t at = rec.offsets[i] + static_cast<size_t>(prop.parameter);
      // Only a property without a getter, whose whole pointer lies inside the instance data, can
      // hold a reference. A negative parameter wraps in `at`, but is rejected here before `at` is
      // used.
      if (prop.getter != kAllOnes || prop.parameter < 0 || IsScalarType(prop.type) ||
          at + sizeof(void*) > rec.info.dataSize)
        continue;
      void* held = nullptr;
      std::memcpy(&held, Host::instanceData(h) + at, sizeof held);
      // The word counts as a reference only if it is a known handle; a pointer to the object
      // itself is skipped.
      if (held && strings.count(held)) heldStrings.push_back(held);
      else if (held && held != h && objects.count(held)) heldObjects.push_back(held);
    }
  }
  size_t size = kObjectHeaderSize + it->second.info.dataSize;
  // The record goes before the held handles are released, since those releases can recurse into
  // this function and change the map. `it` and `rec` are dead from here on, which is why the size
  // and the handles were copied out.
  objects.erase(it);
  for (void* s : heldStrings) releaseString(s);
  for (void* o : heldObjects) releaseObject(o);
  bury(h, size);
}

// Searches the most derived class first, so a redeclared property hides the base's. `offset`
// receives the start of the declaring class's data, to which the caller adds the property's
// parameter, and is left untouched when nothing is found.
const RawProperty* FindProperty(const ObjRec& rec, const std::string& name, size_t* offset) {
  for (size_t i = rec.chain.size(); i-- > 0;) {
    const ClassEntry* c = rec.chain[i];
    if (!c->properties || c->propertyCount <= 0 || c->propertyCount > kMaxRecordCount) continue;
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

namespace {

// Narrower than IsScalarType: boolean and floating-point properties, and those without a type, are
// refused by setInteger.
bool IsIntegerType(const char* type) {
  if (!type) return false;
  std::string t = type;
  for (const char* n : {"integer", "int8", "int16", "int32", "int64", "uint8", "uint16",
                        "uint32", "uint64", "color", "ptr"})
    if (testhost::SameName(t, n)) return true;
  return false;
}

}  // namespace

uint8_t Host::State::setString(void* obj, const char* prop, void* str) {
  ObjRec* rec = liveObject(obj);
  if (!rec || !prop || (str && !liveString(str))) return 0;
  std::string name = prop;
  size_t offset = 0;
  if (rec->info.isException) {
    if (name != "Message") return 0;
  } else {
    const RawProperty* p = FindProperty(*rec, name, &offset);
    if (!p || !p->type || !testhost::SameName(p->type, "string")) return 0;
  }
  // The new reference is taken before the old one is dropped. Setting the same string again thus
  // goes from 1 to 2 and back to 1, where the other order would reach zero and free it. A nil
  // `str` clears the property.
  if (str) ++strings[str].refs;
  void* old = rec->strings.count(name) ? rec->strings[name] : nullptr;
  rec->strings[name] = str;
  if (old) releaseString(old);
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
    if (direct && p->parameter >= 0 && at + sizeof word <= rec->info.dataSize)
      std::memcpy(Host::instanceData(obj) + at, &word, sizeof word);
  }
  // Recorded even when nothing was written to the instance data, as for a property with accessors;
  // the module's setter is not called.
  rec->integers[name] = value;
  return setterAnswer;
}

// Counts every call, even one with nil or a dead handle, which leaves the pending exception as it
// was. The new reference is taken and stored before the old one is released, so raising the
// pending object again keeps it alive.
void Host::State::raise(void* obj) {
  ++raised;
  if (!obj || !liveObject(obj)) return;
  ++objects[obj].info.refs;
  void* old = pending;
  pending = obj;
  if (old) releaseObject(old);
}

}  // namespace fakehost
