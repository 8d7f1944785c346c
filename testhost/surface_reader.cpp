// Reads the records a module handed to the host, defensively: nil or
// out-of-module pointers and implausible counts become problems and are not
// followed.
#include <algorithm>
#include <map>

#include "surface.h"

namespace testhost {

std::string FunctionRef::text() const {
  // Nil and direct have no place in the module, so their id is the whole text; an offset is added
  // only for a numbered function inside it.
  if (!callable()) return id;
  return id + (inside ? " " + SignedHex(offset) : " outside");
}

namespace {

using fakehost::RawClass;
using fakehost::RawConstant;
using fakehost::RawEvent;
using fakehost::RawMethod;
using fakehost::RawProperty;

// The largest count that is still followed: 10000 passes, 10001 is reported and its table left
// unread.
constexpr int64_t kMaxCount = 10000;
// The terminator counts towards this limit: 4095 characters and the zero byte pass, while a text
// without a zero in its first 4096 bytes is cut there and reported.
constexpr size_t kMaxText = 4096;

// The 4 bytes after a 32-bit field on 64-bit targets; 0 where there are none.
uint32_t PaddingBits(const fakehost::Pad32& p) {
#if UINTPTR_MAX > 0xFFFFFFFFu
  return p.value();
#else
  return p.value();
#endif
}

// Turns class records into views in the surface. One reader must serve all records of a surface,
// since ids_ gives a function shared by several classes the same id in each. It keeps a reference
// to the module span, which must outlive it.
class Reader {
 public:
  Reader(const ModuleSpan& module, Surface* out) : module_(module), out_(out) {}

  void readClass(const RawClass* rc, size_t index) {
    where_ = "class #" + std::to_string(index + 1);
    // Returning here or on the next line adds no view, so the list of classes can be shorter than
    // the list of records.
    if (!rc) return problem("the record is nil");
    if (!inside(rc, sizeof *rc)) return problem("the record lies outside the module");
    ClassView c;
    c.name = text(rc->name, "class name");
    // Problems up to here carry the record's number, later ones the class name; a class without a
    // readable name keeps its number.
    where_ = c.name.empty() ? where_ : c.name;
    // A nil superclass name means there is none. It is tested here because text would report it as
    // a problem.
    if (rc->superName) c.superclass = text(rc->superName, "superclass name");
    c.recordVersion = rc->version;
    c.zero4 = PaddingBits(rc->versionPadding);
    c.dataSize = rc->dataSize;
    c.flags = rc->flags;
    {
      // The padding starts 4 bytes after the start of its 32-bit field, which gives the offset
      // named in a problem.
      std::vector<Word> w;
      AddPadding(&w, offsetof(RawClass, version) + 4, rc->versionPadding);
      AddPadding(&w, offsetof(RawClass, flags) + 4, rc->flagsPadding);
      c.nonZeroWords = nonZero(w, "");
      c.zeroWordsZero = c.nonZeroWords.empty();
    }
    c.constructor = function(rc->constructor, "constructor");
    c.destructor = function(rc->destructor, "destructor");
    const int64_t counts[6] = {rc->propertyCount,  rc->methodCount,         rc->eventCount,
                               rc->constantCount, rc->sharedPropertyCount, rc->sharedMethodCount};
    // The counts are kept as read, even those that table refuses below, so a view can show a count
    // with no members.
    std::copy(counts, counts + 6, c.counts);
    // Function ids follow the order in which the surface is printed.
    c.properties = properties(rc->properties, rc->propertyCount, "property");
    c.methods = methods(rc->methods, rc->methodCount, "method");
    c.events = texts(rc->events, rc->eventCount, "event");
    c.constants = texts(rc->constants, rc->constantCount, "constant");
    c.sharedProperties =
        properties(rc->sharedProperties, rc->sharedPropertyCount, "shared property");
    c.sharedMethods = methods(rc->sharedMethods, rc->sharedMethodCount, "shared method");
    out_->classes.push_back(std::move(c));
  }

 private:
  void problem(const std::string& what) { out_->problems.push_back(where_ + ": " + what); }

  // A field the layout gives as zero: its offset in the record and its value.
  struct Word {
    size_t offset;
    uint64_t value;
  };
  // The padding after a 32-bit field, where the target has any.
  static void AddPadding(std::vector<Word>* w, size_t offset, const fakehost::Pad32& p) {
    // Without 64-bit words no padding is listed, so the check finds nothing to report.
    if (fakehost::kWord64) w->push_back({offset, PaddingBits(p)});
  }
  // The words that are not zero, as "+0x68", each also a problem.
  std::vector<std::string> nonZero(const std::vector<Word>& words, const std::string& what) {
    std::vector<std::string> out;
    for (const Word& w : words) {
      if (!w.value) continue;
      // Offset 104 becomes +0x68, in the list and in the problem text alike.
      out.push_back(SignedHex(static_cast<int64_t>(w.offset)));
      problem(what + "zero word at " + out.back() + " is " + Hex(w.value));
    }
    return out;
  }

  bool inside(const void* p, size_t size) const {
    // Without a contains function everything counts as inside. Otherwise only the first and last
    // byte are tested, so size must be at least 1; table returns on a zero count before it asks.
    if (!module_.contains) return true;
    auto* b = static_cast<const uint8_t*>(p);
    return module_.contains(b) && module_.contains(b + size - 1);
  }

  std::string text(const char* p, const std::string& what) {
    if (!p) {
      problem(what + " is nil");
      return "";
    }
    std::string s;
    // The length is not known beforehand, so each byte is tested before it is read. On a problem
    // the characters gathered so far are still returned.
    for (size_t i = 0;; ++i) {
      if (i == kMaxText) {
        problem(what + " is longer than " + std::to_string(kMaxText) + " bytes");
        break;
      }
      if (!inside(p + i, 1)) {
        problem(what + " lies outside the module");
        break;
      }
      if (p[i] == 0) break;
      s += p[i];
    }
    return s;
  }

  // Numbers functions in the order they are first met; 0 and all ones get no number and do not
  // enter the function list. An address outside the module is numbered too, and reported at each
  // use rather than just the first.
  FunctionRef function(fakehost::Word address, const std::string& what) {
    if (address == 0) return {"nil", 0};
    if (address == fakehost::kAllOnes) return {"direct", address};
    auto it = ids_.find(address);
    if (it == ids_.end()) {
      auto* p = reinterpret_cast<const void*>(address);
      // With two addresses already known, the next new one becomes fn#3. With the module base at
      // 0x4000, address 0x5a40 gets offset 0x1a40.
      FunctionInfo info{"fn#" + std::to_string(ids_.size() + 1), address,
                        static_cast<int64_t>(address - reinterpret_cast<fakehost::Word>(module_.base)),
                        !module_.contains || module_.contains(p)};
      out_->functions.push_back(info);
      it = ids_.emplace(address, out_->functions.size() - 1).first;
    }
    const FunctionInfo& f = out_->functions[it->second];
    if (!f.inside) problem(what + " " + Hex(address) + " lies outside the module");
    return {f.id, address, f.offset, f.inside};
  }

  // The table of `count` records at `p`, or nothing when it cannot be followed.
  template <class T>
  const T* table(const T* p, int64_t count, const std::string& what) {
    // An empty table is no problem, whatever its pointer. The sign and the limit are tested before
    // the size is computed, so a negative count is never converted to a huge size.
    if (count == 0) return nullptr;
    if (count < 0) problem(what + " count " + std::to_string(count) + " is negative");
    else if (count > kMaxCount)
      problem(what + " count " + std::to_string(count) + " is implausible");
    else if (!p) problem(what + " table is nil but its count is " + std::to_string(count));
    else if (!inside(p, sizeof(T) * static_cast<size_t>(count)))
      problem(what + " table lies outside the module");
    else return p;
    return nullptr;
  }

  std::vector<PropertyView> properties(const RawProperty* p, int64_t count,
                                       const std::string& kind) {
    std::vector<PropertyView> out;
    if (!table(p, count, kind)) return out;
    for (int64_t i = 0; i < count; ++i) {
      const RawProperty& r = p[i];
      const std::string what = kind + " " + std::to_string(i + 1);
      PropertyView v;
      v.name = text(r.name, what + " name");
      v.type = text(r.type, what + " type");
      std::string error;
      // Name and type are joined into one declaration, such as Left as Integer, whose result is
      // the property's type. A name that brings parameters with it is not accepted.
      if (auto d = ParseDeclaration(v.name + " as " + v.type, &error); d && d->params.empty())
        v.parsedType = d->result;
      else
        problem(what + ": " + error);
      v.flags = r.flags;
      // The getter is read before the setter, so it gets the lower number when both are new.
      v.getter = function(r.getter, what + " getter");
      v.setter = function(r.setter, what + " setter");
      v.parameter = r.parameter;
      v.attributeCount = r.attributeCount;
      std::vector<Word> w;
      AddPadding(&w, offsetof(RawProperty, flags) + 4, r.flagsPadding);
      v.nonZeroWords = nonZero(w, what + " ");
      v.zeroWordsZero = v.nonZeroWords.empty();
      out.push_back(std::move(v));
    }
    return out;
  }

  std::vector<MethodView> methods(const RawMethod* p, int64_t count, const std::string& kind) {
    std::vector<MethodView> out;
    if (!table(p, count, kind)) return out;
    for (int64_t i = 0; i < count; ++i) {
      const RawMethod& r = p[i];
      const std::string what = kind + " " + std::to_string(i + 1);
      MethodView v;
      v.declaration = text(r.declaration, what + " declaration");
      std::string error;
      v.parsed = ParseDeclaration(v.declaration, &error);
      // The view is kept even when its declaration cannot be parsed, so its position still matches
      // the record's place in the table.
      if (!v.parsed) problem(what + ": " + error);
      v.flags = r.flags;
      v.function = function(r.function, what + " function");
      v.setter = function(r.setter, what + " setter");
      std::vector<Word> w;
      AddPadding(&w, offsetof(RawMethod, flags) + 4, r.flagsPadding);
      v.nonZeroWords = nonZero(w, what + " ");
      v.zeroWordsZero = v.nonZeroWords.empty();
      out.push_back(std::move(v));
    }
    return out;
  }

  template <class T>
  std::vector<TextView> texts(const T* p, int64_t count, const std::string& kind) {
    std::vector<TextView> out;
    if (!table(p, count, kind)) return out;
    for (int64_t i = 0; i < count; ++i) {
      const std::string what = kind + " " + std::to_string(i + 1);
      TextView v;
      v.declaration = text(p[i].declaration, what + " declaration");
      std::vector<Word> w;
      // No padding is listed for these records, so nonZeroWords stays empty and zeroWordsZero is
      // true.
      v.nonZeroWords = nonZero(w, what + " ");
      v.zeroWordsZero = v.nonZeroWords.empty();
      std::string error;
      // Constants have a grammar of their own; events are parsed like methods. Only success and
      // the error text are used, the parsed result is dropped.
      bool ok = std::is_same_v<T, RawConstant>
                    ? ParseConstant(v.declaration, &error).has_value()
                    : ParseDeclaration(v.declaration, &error).has_value();
      if (!ok) problem(what + ": " + error);
      out.push_back(std::move(v));
    }
    return out;
  }

  const ModuleSpan& module_;
  Surface* out_;
  std::string where_;
  std::map<uint64_t, size_t> ids_;  // address -> index in out_->functions
};

}  // namespace

Surface ReadSurface(const std::vector<const fakehost::RawClass*>& records,
                    const ModuleSpan& module) {
  Surface s;
  Reader reader(module, &s);
  for (size_t i = 0; i < records.size(); ++i) reader.readClass(records[i], i);
  // Counts names once all records are read. Testing for exactly 2 reports a name once, however
  // often it is repeated.
  std::map<std::string, int> seen;
  for (const ClassView& c : s.classes)
    if (!c.name.empty() && ++seen[c.name] == 2)
      s.problems.push_back(c.name + ": registered more than once");
  // A separate pass, because seen must hold every name first: a superclass registered after its
  // subclass is then found as well.
  for (ClassView& c : s.classes) {
    if (!c.superclass) continue;
    c.superclassRegistered = seen.count(*c.superclass) > 0;
    if (*c.superclass == c.name) s.problems.push_back(c.name + ": names itself as superclass");
  }
  return s;
}

}  // namespace testhost
