// The module's own types as its declarations name them: an enum stands for
// its integer type, a structure for the buffer its layout needs; and a
// by-reference argument's buffer, checked after the call.
#include <algorithm>
#include <cstring>

#include "exercise/exerciser.h"

namespace testhost::exercising {

namespace {

// A type's name as written, against a registered one, alone or under the
// module that holds it.
bool Names(const std::string& written, const std::string& scope, const std::string& name) {
  if (SameName(written, name)) return true;
  return !scope.empty() && written.size() == scope.size() + 1 + name.size() &&
         SameName(written, scope + "." + name);
}

template <class View>
const View* Find(const Surface& s, const std::string& written,
                 std::vector<View> ModuleView::*inModule, const std::vector<View>& global) {
  for (const View& v : global)
    if (Names(written, "", v.name)) return &v;
  std::vector<std::pair<const ModuleView*, std::string>> modules;
  for (const ModuleView& m : s.modules) modules.emplace_back(&m, m.name);
  for (size_t i = 0; i < modules.size(); ++i) {
    const auto [m, scope] = modules[i];
    for (const View& v : m->*inModule)
      if (Names(written, scope, v.name)) return &v;
    for (const ModuleView& inner : m->modules)
      modules.emplace_back(&inner, scope + "." + inner.name);
  }
  return nullptr;
}

constexpr int kMaxNesting = 16;

}  // namespace

std::optional<TypeRef> Exerciser::enumBase(const std::string& name) const {
  if (!surface_) return std::nullopt;
  const EnumView* e = Find(*surface_, name, &ModuleView::enums, surface_->enums);
  if (!e) return std::nullopt;
  return TypeRef{e->type.empty() ? "Integer" : e->type, false};
}

const StructureView* Exerciser::structureNamed(const std::string& name) const {
  return surface_ ? Find(*surface_, name, &ModuleView::structures, surface_->structures)
                  : nullptr;
}

std::optional<MemoryLayout> Exerciser::structureLayout(const StructureView& s, std::string* why,
                                                 int depth) const {
  if (depth > kMaxNesting) {
    *why = "structures nested more than " + std::to_string(kMaxNesting) + " deep";
    return std::nullopt;
  }
  std::vector<StructureField> fields;
  for (const std::optional<StructureField>& f : s.parsedFields) {
    if (!f) {
      *why = "a field that cannot be read";
      return std::nullopt;
    }
    fields.push_back(*f);
  }
  const NamedLayout named = [&](std::string_view type, std::string* inner) {
    const std::string written(type);
    if (std::optional<TypeRef> base = enumBase(written)) return ScalarLayout(*base);
    if (const StructureView* nested = structureNamed(written))
      return structureLayout(*nested, inner, depth + 1);
    *inner = "no type of the language and no registered structure or enum is named " + written;
    return std::optional<MemoryLayout>();
  };
  return StructureLayout(fields, named, why);
}

TypeRef Exerciser::resolved(const TypeRef& t) const {
  std::optional<TypeRef> base = enumBase(t.name);
  if (!base) return t;
  base->isArray = t.isArray;
  return *base;
}

Declaration Exerciser::resolved(const Declaration& d) const {
  Declaration out = d;
  for (Param& p : out.params) p.type = resolved(p.type);
  if (out.result) out.result = resolved(*out.result);
  return out;
}

// The buffer of a by-reference argument: a registered structure's layout,
// else its type's size on this target (objects and unknown names are
// pointers); false with `why` when the structure cannot be laid out.
bool Exerciser::byrefCell(const ArgPlan& p, Arguments::Ref* ref, std::string* why) const {
  size_t size = sizeof(void*);
  if (p.kind == TypeKind::Object) {
    if (const StructureView* s = structureNamed(p.type.name)) {
      std::string inner;
      const std::optional<MemoryLayout> l = structureLayout(*s, &inner);
      if (!l) {
        *why = "the size of its by-reference structure " + s->name + " (argument '" + p.name +
               "') is not known: " + inner;
        return false;
      }
      size = l->size;
      ref->structure = s->name;
    }
  } else if (std::optional<MemoryLayout> l = ScalarLayout(p.type)) {
    size = l->size;
  }
  ref->size = size;
  ref->cell.assign(size + kGuardBytes, kGuardByte);
  std::fill_n(ref->cell.begin(), size, uint8_t{0});
  return true;
}

// After the call: guard bytes the member overwrote are a problem naming the
// argument; the value as it stands.
void Exerciser::byrefAfter(CallRecord* r, const Arguments::Ref& ref) {
  const ArgPlan& p = *ref.plan;
  const bool intact = std::all_of(ref.cell.begin() + static_cast<ptrdiff_t>(ref.size),
                                  ref.cell.end(), [](uint8_t b) { return b == kGuardByte; });
  if (!intact)
    problem(r->cls + ": " + (r->declaration ? *r->declaration : r->member) + " (" +
            CallKindName(r->call) + ") wrote past its by-reference argument '" + p.name +
            "' (" + (ref.structure ? *ref.structure : p.type.name) + ", " +
            std::to_string(ref.size) + (ref.size == 1 ? " byte)" : " bytes)"));
  if (ref.structure) {
    r->byref.push_back(structureValue(ref));
    return;
  }
  uint64_t bits = 0;
  std::memcpy(&bits, ref.cell.data(), std::min(ref.size, sizeof bits));
  r->byref.push_back(byrefValue(r, p, bits, ref.before));
}

// A structure's buffer after the call: its name, size and whether the
// member wrote into it (it was zeroed).
Json Exerciser::structureValue(const Arguments::Ref& ref) const {
  Json j;
  j["structure"] = *ref.structure;
  j["size"] = static_cast<int64_t>(ref.size);
  j["written"] = std::any_of(ref.cell.begin(), ref.cell.begin() + static_cast<ptrdiff_t>(ref.size),
                             [](uint8_t b) { return b != 0; });
  return j;
}

void Exerciser::notCalled(const Call& c, const std::string& why) {
  if (notCalled_) notCalled_->push_back({c.cls->name, c.member, c.kind, c.declaration, why, {}});
}

void Exerciser::notCalled(const std::string& cls, const std::string& member,
                          const std::string& why, Json initial) {
  if (notCalled_)
    notCalled_->push_back({cls, member, CallKind::None, std::nullopt, why, std::move(initial)});
}

// The properties the host stores itself (the standard getter or setter):
// never called, their initial value read from the new object's data.
void Exerciser::hostStored(const ClassView& c, void* obj) {
  for (const PropertyView& p : c.properties) {
    if (p.getter.id != "direct" && p.setter.id != "direct") continue;
    const std::string why = "stored and read by the host itself, at offset " +
                            std::to_string(p.parameter) + " of the class's data";
    Json initial;
    if (p.parsedType && obj && p.parameter >= 0 && c.forSystemUse >= 0) {
      const TypeRef type = resolved(*p.parsedType);
      const std::optional<MemoryLayout> l = ScalarLayout(type);
      const size_t size = l ? l->size : sizeof(void*);
      if (static_cast<uint64_t>(p.parameter) + size <= c.dataSize)
        initial = storedValue(type, static_cast<const uint8_t*>(obj) + c.forSystemUse +
                                        p.parameter, size);
    }
    notCalled(c.name, p.name, why, std::move(initial));
  }
}

// A value as the host stores it, read back as a report shows it: a handle
// is named, not followed.
Json Exerciser::storedValue(const TypeRef& type, const uint8_t* at, size_t size) {
  uint64_t bits = 0;
  std::memcpy(&bits, at, std::min(size, sizeof bits));
  switch (KindOf(type)) {
    case TypeKind::Integer: return Widen(bits, IntegerFormOf(type));
    case TypeKind::Boolean: return (bits & 0xFF) != 0;
    case TypeKind::Double: return DoubleFromBits(bits);
    case TypeKind::Single: return static_cast<double>(SingleFromBits(bits));
    case TypeKind::UInt32:
    case TypeKind::Color: return static_cast<int64_t>(static_cast<uint32_t>(bits));
    default: break;
  }
  void* h = reinterpret_cast<void*>(static_cast<uintptr_t>(bits));
  if (!h) return nullptr;
  if (host_.isString(h)) return Json(host_.string(h).bytes);
  return Hex(bits);
}

}  // namespace testhost::exercising
