/*
 * Turns a module's class records into a surface of names, counts, flags and function ids, then
 * renders that surface and the results of a run as JSON or as aligned text. One reader takes the
 * records in turn, tests pointers against the module's bounds before following them where the span
 * offers such a test, and adds anything odd to a problem list instead of stopping. Function
 * addresses become short ids shared by all classes, numbered in order of first sight, so the order
 * of reading decides the numbering. Checks that compare classes with each other run after the last
 * record is in. Both renderers work from the finished report, and the text form borrows the JSON
 * writer for values that need quoting or nesting.
 */
#include "surface.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace testhost {

// --- JSON ------------------------------------------------------------------------

Json& Json::operator[](const std::string& key) {
  // A value of another kind is dropped and replaced by an empty object, which is how a fresh Json
  // becomes an object on its first keyed assignment. A missing key is created, so this cannot
  // serve as a pure lookup.
  if (!std::holds_alternative<Object>(v_)) v_ = Object{};
  return std::get<Object>(v_)[key];
}

void Json::push(Json value) {
  // As with keyed access, anything that is not yet an array is discarded first, so pushing onto a
  // scalar leaves an array of one element.
  if (!std::holds_alternative<Array>(v_)) v_ = Array{};
  std::get<Array>(v_).push_back(std::move(value));
}

namespace {

// Checks structure only: the lead byte tells how many continuation bytes must follow, and each of
// those must have 10 as its top two bits. For the bytes C3 A9, C3 >> 5 is 6, so n is 1, and A9 >>
// 6 is 2, so the pair passes. An empty string passes.
bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // The last continuation byte sits at i + n, so this also keeps the loop below from reading
    // past the end when a sequence is cut short.
    if (n < 0 || i + n >= s.size()) return false;
    for (int k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n + 1;
  }
  return true;
}

// Texts that are not UTF-8 show each high byte as the code point of that value.
void WriteString(std::string* out, const std::string& s) {
  const bool utf8 = ValidUtf8(s);
  *out += '"';
  for (unsigned char c : s) {
    // An escape takes six characters and a terminator, seven bytes in all, since c never exceeds
    // FF.
    char buf[8];
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += static_cast<char>(c);
    } else if (c == '\n') {
      *out += "\\n";
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8)) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      *out += buf;
    } else {
      *out += static_cast<char>(c);
    }
  }
  *out += '"';
}

// JSON has no literal for NaN or the infinities, so they are written as quoted strings, and a
// reader must accept a string where a number is expected.
void WriteDouble(std::string* out, double d) {
  if (std::isnan(d)) return WriteString(out, "nan");
  if (std::isinf(d)) return WriteString(out, d < 0 ? "-inf" : "inf");
  char buf[32];
  // Without a precision argument, to_chars gives the shortest digits that read back to the same
  // double, whatever the locale.
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out->append(buf, r.ptr);
  // Keeps doubles distinguishable from integers in the output: 5 comes out of to_chars as "5" and
  // is written as 5.0, while 0.5 and 1e+20 already show what they are.
  if (std::string_view(buf, r.ptr).find_first_of(".e") == std::string_view::npos) *out += ".0";
}

}  // namespace

namespace {

void NewLine(std::string* out, int indent, int depth) {
  // A negative indent means single-line output all the way down, so the writers can call this
  // without testing for it. An indent of 0 still breaks lines but adds no spaces.
  if (indent < 0) return;
  *out += '\n';
  out->append(static_cast<size_t>(indent * depth), ' ');
}

}  // namespace

bool Json::isContainer() const {
  return std::holds_alternative<Array>(v_) || std::holds_alternative<Object>(v_);
}

// Appends to out, so nested values build one string. The final branch takes whatever is left to be
// an object; a new alternative in the variant needs its own branch before it, or std::get throws.
void Json::write(std::string* out, int indent, int depth) const {
  if (isNull()) *out += "null";
  else if (auto* b = std::get_if<bool>(&v_)) *out += *b ? "true" : "false";
  else if (auto* n = std::get_if<int64_t>(&v_)) *out += std::to_string(*n);
  else if (auto* d = std::get_if<double>(&v_)) WriteDouble(out, *d);
  else if (auto* s = std::get_if<std::string>(&v_)) WriteString(out, *s);
  else if (auto* a = std::get_if<Array>(&v_)) WriteArray(*a, out, indent, depth);
  else WriteObject(std::get<Object>(v_), out, indent, depth);
}

// Arrays of scalars stay on one line.
void Json::WriteArray(const Array& a, std::string* out, int indent, int depth) {
  // Flat means one line, either because the caller asked for it or because no element is an array
  // or object. An empty array also ends up flat and prints as [].
  bool flat = indent < 0;
  if (!flat) {
    flat = true;
    for (const Json& e : a) flat = flat && !e.isContainer();
  }
  *out += '[';
  for (size_t i = 0; i < a.size(); ++i) {
    *out += i == 0 ? "" : flat ? ", " : ",";
    if (!flat) NewLine(out, indent, depth + 1);
    // Passing -1 carries the single-line choice down to the elements; otherwise they get the same
    // indent, one level deeper.
    a[i].write(out, flat ? -1 : indent, depth + 1);
  }
  if (!flat && !a.empty()) NewLine(out, indent, depth);
  *out += ']';
}

// Unlike an array, a non-empty object is spread over lines whenever indent is not negative, even
// if it holds only scalars. An empty one prints as {} in both modes.
void Json::WriteObject(const Object& o, std::string* out, int indent, int depth) {
  *out += '{';
  bool first = true;
  for (const auto& [k, v] : o) {
    *out += first ? "" : indent < 0 ? ", " : ",";
    first = false;
    NewLine(out, indent, depth + 1);
    WriteString(out, k);
    *out += ": ";
    v.write(out, indent, depth + 1);
  }
  if (!o.empty()) NewLine(out, indent, depth);
  *out += '}';
}

std::string Json::dump(int indent) const {
  std::string out;
  write(&out, indent, 0);
  return out;
}

std::string Hex(uint64_t v) {
  char buf[24];
  // The longest result is 0x and sixteen digits plus the terminator, 19 bytes, which fits the
  // buffer.
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string SignedHex(int64_t v) {
  // The negation is done on the unsigned value because negating the smallest int64_t would
  // overflow. So -16 gives -0x10, 64 gives +0x40 and 0 gives +0x0.
  return v < 0 ? "-" + Hex(0 - static_cast<uint64_t>(v)) : "+" + Hex(static_cast<uint64_t>(v));
}

std::string FunctionRef::text() const {
  // References that cannot be called print their bare id, as an offset would mean nothing for
  // them.
  if (!callable()) return id;
  return id + (inside ? " " + SignedHex(offset) : " outside");
}

// --- Reading the records --------------------------------------------------------------

namespace {

using fakehost::RawClass;
using fakehost::RawConstant;
using fakehost::RawEvent;
using fakehost::RawMethod;
using fakehost::RawProperty;

// Caps on what a record may claim. They bound the loops over tables and texts even when the module
// span offers no way to test addresses.
constexpr int64_t kMaxCount = 10000;
constexpr size_t kMaxText = 4096;

template <size_t N>
bool AllZero(const uint64_t (&w)[N]) {
  for (uint64_t x : w)
    if (x) return false;
  return true;
}

// Holds the state shared by all records of one module: the id map and the label put before each
// problem. The same instance must read every record, or one address would get different ids in
// different classes. It keeps a reference to the module and a pointer to the surface, so both must
// outlive it.
class Reader {
 public:
  Reader(const ModuleSpan& module, Surface* out) : module_(module), out_(out) {}

  void readClass(const RawClass* rc, size_t index) {
    // Until the name is known, problems are labelled by position, counted from 1. This must be set
    // before the first check, or a complaint would carry the previous class's label.
    where_ = "class #" + std::to_string(index + 1);
    if (!rc) return problem("the record is nil");
    // The whole record must pass before a field of it is read. A record rejected here or above
    // adds no class, so the surface can hold fewer classes than there were records.
    if (!inside(rc, sizeof *rc)) return problem("the record lies outside the module");
    ClassView c;
    c.name = text(rc->name, "class name");
    where_ = c.name.empty() ? where_ : c.name;
    // No superclass pointer is a normal case and leaves the field unset, whereas text() would
    // report a nil pointer as a problem.
    if (rc->superName) c.superclass = text(rc->superName, "superclass name");
    c.recordVersion = rc->version;
    c.zero4 = rc->z4;
    c.dataSize = rc->dataSize;
    c.flags = rc->flags;
    c.last = rc->last;
    c.zeroWordsZero = rc->z4 == 0 && rc->z32 == 0 && rc->z164 == 0 && AllZero(rc->z104) &&
                      AllZero(rc->z200);
    c.constructor = function(rc->constructor, "constructor");
    c.destructor = function(rc->destructor, "destructor");
    // The counts are kept as the record states them, even when a table is then refused, so a count
    // can differ from the number of entries read. kCountKeys and ClassText rely on this order.
    const int64_t counts[6] = {rc->propertyCount,  rc->methodCount,         rc->eventCount,
                               rc->constantCount, rc->sharedPropertyCount, rc->sharedMethodCount};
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

  // Tests the first and last byte of the range. size must be at least 1, which holds because
  // table() returns early on a count of 0. With no contains test in the span, every address
  // passes.
  bool inside(const void* p, size_t size) const {
    if (!module_.contains) return true;
    auto* b = static_cast<const uint8_t*>(p);
    return module_.contains(b) && module_.contains(b + size - 1);
  }

  // Copies a zero-terminated string out of the module. On a problem it returns what was gathered
  // so far, possibly nothing, so callers always get a usable string and reading goes on.
  std::string text(const char* p, const std::string& what) {
    if (!p) {
      problem(what + " is nil");
      return "";
    }
    std::string s;
    for (size_t i = 0;; ++i) {
      if (i == kMaxText) {
        problem(what + " is longer than " + std::to_string(kMaxText) + " bytes");
        break;
      }
      // The length is unknown until the zero turns up, so each byte is tested before it is read; a
      // text that runs off the end of the module stops at its edge.
      if (!inside(p + i, 1)) {
        problem(what + " lies outside the module");
        break;
      }
      if (p[i] == 0) break;
      s += p[i];
    }
    return s;
  }

  // Maps an address to its id, adding it to the function list on first sight. Zero and kAllOnes
  // get fixed words instead and never enter the list. The address itself is not followed here.
  FunctionRef function(uint64_t address, const std::string& what) {
    if (address == 0) return {"nil", 0};
    if (address == fakehost::kAllOnes) return {"direct", address};
    auto it = ids_.find(address);
    if (it == ids_.end()) {
      auto* p = reinterpret_cast<const void*>(address);
      // Ids start at 1, as the map is still empty for the first address. The offset is taken from
      // the module base: base 0x1000 and address 0x1040 give +0x40, and an address below the base
      // wraps round to a negative offset.
      FunctionInfo info{"fn#" + std::to_string(ids_.size() + 1), address,
                        static_cast<int64_t>(address - reinterpret_cast<uint64_t>(module_.base)),
                        !module_.contains || module_.contains(p)};
      out_->functions.push_back(info);
      it = ids_.emplace(address, out_->functions.size() - 1).first;
    }
    // Fetched by index because the vector may move its elements as it grows. An outside address is
    // reported at each use, not just the first, so every member that points to it is named.
    const FunctionInfo& f = out_->functions[it->second];
    if (!f.inside) problem(what + " " + Hex(address) + " lies outside the module");
    return {f.id, address, f.offset, f.inside};
  }

  // The table of `count` records at `p`, or nothing when it cannot be followed.
  template <class T>
  const T* table(const T* p, int64_t count, const std::string& what) {
    // An empty table is normal, so it gives null without a problem, whatever p is.
    if (count == 0) return nullptr;
    // The order matters: the count is known to lie between 1 and kMaxCount before it is multiplied
    // into a byte size, so the cast and the product are sound.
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
    // Only whether the result is null matters here; a refused table yields an empty list, and its
    // problem is already recorded.
    if (!table(p, count, kind)) return out;
    for (int64_t i = 0; i < count; ++i) {
      const RawProperty& r = p[i];
      const std::string what = kind + " " + std::to_string(i + 1);
      PropertyView v;
      v.name = text(r.name, what + " name");
      v.type = text(r.type, what + " type");
      std::string error;
      // Name and type are joined into a declaration, such as "Left as Integer", so that the common
      // parser can check both. A result with parameters is refused, since a property name must not
      // bring any. The entry is kept either way, only without a parsed type.
      if (auto d = ParseDeclaration(v.name + " as " + v.type, &error); d && d->params.empty())
        v.parsedType = d->result;
      else
        problem(what + ": " + error);
      v.flags = r.flags;
      v.getter = function(r.getter, what + " getter");
      v.setter = function(r.setter, what + " setter");
      v.parameter = r.parameter;
      v.attributeCount = r.attributeCount;
      v.zeroWordsZero = r.w0 == 0 && r.z28 == 0 && AllZero(r.z56);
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
      // A declaration that fails to parse leaves parsed empty, but the method stays in the list
      // with its raw text, so positions still match the record's table.
      v.parsed = ParseDeclaration(v.declaration, &error);
      if (!v.parsed) problem(what + ": " + error);
      v.flags = r.flags;
      v.function = function(r.function, what + " function");
      v.setter = function(r.setter, what + " setter");
      v.zeroWordsZero = r.z28 == 0 && AllZero(r.z32);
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
      TextView v{text(p[i].declaration, what + " declaration"), AllZero(p[i].z8)};
      std::string error;
      // This is an ordinary conditional, so both calls compile for both record types; constants go
      // to their own parser and events to the one for declarations.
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
  // Counts how often each non-empty name occurs. Comparing with exactly 2 reports a name once,
  // even if it is registered three or more times.
  std::map<std::string, int> seen;
  for (const ClassView& c : s.classes)
    if (!c.name.empty() && ++seen[c.name] == 2)
      s.problems.push_back(c.name + ": registered more than once");
  // A separate pass, because a class may come before its superclass in the records; seen has to be
  // complete before it is asked.
  for (ClassView& c : s.classes) {
    if (!c.superclass) continue;
    c.superclassRegistered = seen.count(*c.superclass) > 0;
    if (*c.superclass == c.name) s.problems.push_back(c.name + ": names itself as superclass");
  }
  return s;
}

// --- JSON form -------------------------------------------------------------------------

namespace {

Json Strings(const std::vector<std::string>& v) {
  Json::Array a(v.begin(), v.end());
  return a;
}

Json PropertiesJson(const std::vector<PropertyView>& v) {
  Json::Array a;
  for (const PropertyView& p : v) {
    Json j;
    j["name"] = p.name;
    j["type"] = p.type;
    j["flags"] = p.flags;
    j["getter"] = p.getter.id;
    j["setter"] = p.setter.id;
    j["parameter"] = p.parameter;
    j["attributeCount"] = p.attributeCount;
    j["zeroWordsZero"] = p.zeroWordsZero;
    a.push_back(std::move(j));
  }
  return a;
}

Json MethodsJson(const std::vector<MethodView>& v) {
  Json::Array a;
  for (const MethodView& m : v) {
    Json j;
    j["declaration"] = m.declaration;
    j["flags"] = m.flags;
    j["function"] = m.function.id;
    j["setter"] = m.setter.id;
    j["zeroWordsZero"] = m.zeroWordsZero;
    a.push_back(std::move(j));
  }
  return a;
}

Json TextsJson(const std::vector<TextView>& v) {
  Json::Array a;
  for (const TextView& t : v) {
    Json j;
    j["declaration"] = t.declaration;
    j["zeroWordsZero"] = t.zeroWordsZero;
    a.push_back(std::move(j));
  }
  return a;
}

// Index i names c.counts[i], so this order must match the counts array filled in readClass.
const char* const kCountKeys[6] = {"propertyCount",      "methodCount",
                                   "eventCount",         "constantCount",
                                   "sharedPropertyCount", "sharedMethodCount"};

Json ClassJson(const ClassView& c) {
  Json j;
  j["name"] = c.name;
  j["superclass"] = c.superclass ? Json(*c.superclass) : Json();
  // Null when there is no superclass, which keeps that case apart from false, a superclass named
  // but not found.
  j["superclassRegistered"] = c.superclass ? Json(c.superclassRegistered) : Json();
  j["recordVersion"] = c.recordVersion;
  j["zero4"] = c.zero4;
  j["dataSize"] = c.dataSize;
  j["flags"] = c.flags;
  j["constructor"] = c.constructor.id;
  j["destructor"] = c.destructor.id;
  // Hex text rather than a number, so a reader that holds JSON numbers as doubles loses none of
  // the 64 bits.
  j["last"] = Hex(c.last);
  j["zeroWordsZero"] = c.zeroWordsZero;
  for (int i = 0; i < 6; ++i) j[kCountKeys[i]] = c.counts[i];
  j["properties"] = PropertiesJson(c.properties);
  j["methods"] = MethodsJson(c.methods);
  j["events"] = TextsJson(c.events);
  j["constants"] = TextsJson(c.constants);
  j["sharedProperties"] = PropertiesJson(c.sharedProperties);
  j["sharedMethods"] = MethodsJson(c.sharedMethods);
  return j;
}

Json CallJson(const CallRecord& r) {
  Json j;
  j["class"] = r.cls;
  j["member"] = r.member;
  j["call"] = r.call;
  if (r.declaration) j["declaration"] = *r.declaration;
  Json result;
  result["type"] = r.resultType;
  // A call without a result has only the type key, so readers should test type before looking for
  // bits or value.
  if (r.resultType != "none") {
    result["bits"] = Hex(r.bits);
    result["value"] = r.value;
  }
  j["result"] = result;
  j["byref"] = Json::Array(r.byref.begin(), r.byref.end());
  j["raised"] = r.raised;
  // Both keys are left out when nothing was read back, so kept never appears without readBack.
  if (r.readBack) {
    j["readBack"] = *r.readBack;
    j["kept"] = r.kept;
  }
  return j;
}

}  // namespace

Json ToJson(const Report& r) {
  Json j;
  j["schema"] = 1;
  j["module"] = r.module;
  j["hostVersion"] = r.hostVersion ? Json(*r.hostVersion) : Json();
  j["reportedVersion"] = r.reportedVersion ? Json(*r.reportedVersion) : Json();
  j["startupLookups"] = Strings(r.startupLookups);
  j["problems"] = Strings(r.surface.problems);
  Json::Array classes;
  for (const ClassView& c : r.surface.classes) classes.push_back(ClassJson(c));
  j["classes"] = classes;
  Json::Array functions;
  for (const FunctionInfo& f : r.surface.functions) {
    Json fj;
    fj["id"] = f.id;
    fj["offset"] = SignedHex(f.offset);
    fj["inside"] = f.inside;
    functions.push_back(std::move(fj));
  }
  j["functions"] = functions;
  // The key is absent when no exercise was recorded; an exercise with no calls gives an empty
  // array instead.
  if (r.exercise) {
    Json::Array calls;
    for (const CallRecord& c : *r.exercise) calls.push_back(CallJson(c));
    j["exercise"] = calls;
  }
  // Bound by reference so that the assignments below land in j; a copy would be filled and lost.
  Json& refs = j["references"];
  refs["balanced"] = r.references.balanced;
  refs["live"] = r.references.live;
  refs["badReleases"] = r.references.badReleases;
  refs["report"] = r.references.report;
  return j;
}

// --- Text form ---------------------------------------------------------------------------

namespace {

// Rows of cells printed in columns as wide as their widest cell; the last
// cell of a row is not padded and widens no column, so a shorter row can
// carry a long note under the columns of the rows above it.
class Table {
 public:
  explicit Table(std::string indent) : indent_(std::move(indent)) {}
  void row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  bool empty() const { return rows_.empty(); }
  void print(std::string* out) const {
    std::vector<size_t> width;
    for (const auto& r : rows_)
      for (size_t i = 0; i + 1 < r.size(); ++i) {
        if (width.size() <= i) width.push_back(0);
        width[i] = std::max(width[i], r[i].size());
      }
    for (const auto& r : rows_) {
      std::string line = indent_;
      for (size_t i = 0; i < r.size(); ++i) {
        line += r[i];
        // Each cell but the last is filled up to its column width plus two blanks. With "id" above
        // "fn#1" the width is 4, so "id" gets four blanks and "fn#1" two. The subtraction cannot
        // go below zero, as this cell took part in the maximum.
        if (i + 1 < r.size()) line.append(width[i] - r[i].size() + 2, ' ');
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      *out += line + "\n";
    }
  }

 private:
  std::string indent_;
  std::vector<std::vector<std::string>> rows_;
};

const char* YesNo(bool b) { return b ? "yes" : "no"; }

std::string Join(const std::vector<std::string>& v, const char* sep) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) s += (i ? sep : "") + v[i];
  return s;
}

void PropertiesText(const char* title, const std::vector<PropertyView>& v, std::string* out) {
  if (v.empty()) return;
  *out += std::string("  ") + title + "\n";
  Table t("    ");
  t.row({"name", "type", "flags", "getter", "setter", "param", "attrs", "zero words"});
  for (const PropertyView& p : v)
    t.row({p.name, p.type, Hex(p.flags), p.getter.text(), p.setter.text(),
           std::to_string(p.parameter),
           std::to_string(p.attributeCount), p.zeroWordsZero ? "zero" : "NOT ZERO"});
  t.print(out);
}

void MethodsText(const char* title, const std::vector<MethodView>& v, std::string* out) {
  if (v.empty()) return;
  *out += std::string("  ") + title + "\n";
  Table t("    ");
  t.row({"flags", "function", "setter", "zero words", "declaration"});
  for (const MethodView& m : v)
    t.row({Hex(m.flags), m.function.text(), m.setter.text(), m.zeroWordsZero ? "zero" : "NOT ZERO",
           m.declaration});
  t.print(out);
}

void TextsText(const char* title, const std::vector<TextView>& v, std::string* out) {
  if (v.empty()) return;
  *out += std::string("  ") + title + "\n";
  Table t("    ");
  for (const TextView& e : v) t.row({e.zeroWordsZero ? "zero" : "NOT ZERO", e.declaration});
  t.print(out);
}

void ClassText(const ClassView& c, std::string* out) {
  *out += "\nclass " + c.name;
  if (c.superclass)
    *out += " : " + *c.superclass +
            (c.superclassRegistered ? "" : "  (not registered by this module)");
  *out += "\n";
  // One table for all the summary rows, so their labels and values line up across rows. The six
  // counts come from the record and may exceed the entries listed below them.
  Table t("  ");
  t.row({"record version", std::to_string(c.recordVersion), "zero4", std::to_string(c.zero4),
         "data size", std::to_string(c.dataSize)});
  t.row({"class flags", Hex(c.flags), "last", Hex(c.last), "zero words",
         c.zeroWordsZero ? "all zero" : "NOT ZERO"});
  t.row({"constructor", c.constructor.text(), "destructor", c.destructor.text()});
  t.row({"properties", std::to_string(c.counts[0]), "methods", std::to_string(c.counts[1]),
         "events", std::to_string(c.counts[2])});
  t.row({"constants", std::to_string(c.counts[3]), "shared props", std::to_string(c.counts[4]),
         "shared methods", std::to_string(c.counts[5])});
  t.print(out);
  PropertiesText("properties", c.properties, out);
  MethodsText("methods", c.methods, out);
  TextsText("events", c.events, out);
  TextsText("constants", c.constants, out);
  PropertiesText("shared properties", c.sharedProperties, out);
  MethodsText("shared methods", c.sharedMethods, out);
}

// A result as a terminal line shows it: handles briefly, addresses left out.
std::string ResultText(const CallRecord& c) {
  if (c.resultType == "none") return "none";
  const std::string kind = c.resultType + " ";
  std::string v = c.value.dump(-1);
  if (c.value.isNull()) return kind + "nil";
  if (c.value.isObject()) {
    const Json::Object& o = c.value.object();
    // Gives a field in its dumped form, so strings carry their quotes, which is why the
    // comparisons below include them. A missing key shows as ? instead of failing.
    auto field = [&](const char* k) { return o.count(k) ? o.at(k).dump(-1) : "?"; };
    const std::string h = field("handle");
    if (h == "\"string\"") {
      std::string t = field("text");
      // The cut takes off the closing quote, so it is put back after the dots: a dump of 100
      // characters becomes its first 57, opening quote included, followed by three dots and a
      // quote.
      return kind + (t.size() > 60 ? t.substr(0, 57) + "...\"" : t);
    }
    if (h == "\"array\"")
      return kind + "array of type " + field("elementType") + ", upper bound " +
             field("upperBound");
    if (h == "\"object\"") return kind + "object " + field("class");
    return kind + "no host handle " + Hex(c.bits);
  }
  return kind + v + "  (" + Hex(c.bits) + ")";
}

// One row per call; what a call left in by-reference arguments and any
// exception it raised go on lines of their own below it.
void ExerciseText(const std::vector<CallRecord>& calls, std::string* out) {
  *out += "\nexercise (" + std::to_string(calls.size()) + " calls)\n";
  Table t("  ");
  t.row({"class", "call", "result", "member"});
  for (const CallRecord& c : calls) {
    std::string result = ResultText(c);
    if (c.readBack) {
      // Compared as dumped text so that a value which is neither true nor false, such as null, has
      // its own answer, "kept?".
      const std::string kept = c.kept.dump(-1);
      result += kept == "true" ? ", kept" : kept == "false" ? ", not kept" : ", kept?";
    }
    t.row({c.cls, c.call, result, c.declaration ? *c.declaration : c.member});
    // The two empty cells place the note under the result column, and as the last cell it does not
    // widen that column.
    if (!c.byref.empty())
      t.row({"", "", "  by reference after the call: " +
                         Json(Json::Array(c.byref.begin(), c.byref.end())).dump(-1)});
    if (c.raised.isObject()) {
      // A raised object must carry class, message and errorNumber, as they are fetched without a
      // test. class may be null and then prints as ?.
      const Json::Object& o = c.raised.object();
      t.row({"", "", "  raised " + (o.at("class").isNull() ? "?" : o.at("class").string()) +
                         " " + o.at("message").dump(-1) + ", ErrorNumber " +
                         o.at("errorNumber").dump(-1)});
    }
  }
  t.print(out);
}

}  // namespace

std::string ToText(const Report& r) {
  std::string out;
  Table head("");
  head.row({"module", r.module});
  // Goes through Json so that the version is spelled as in the JSON form.
  head.row({"host version", r.hostVersion ? Json(*r.hostVersion).dump(-1) : "withheld"});
  head.row({"reported version",
            r.reportedVersion ? std::to_string(*r.reportedVersion) : "none reported"});
  head.row({"start-up lookups", r.startupLookups.empty() ? "none" : Join(r.startupLookups, ", ")});
  head.row({"classes", std::to_string(r.surface.classes.size())});
  head.print(&out);
  for (const ClassView& c : r.surface.classes) ClassText(c, &out);
  if (!r.surface.functions.empty()) {
    out += "\nfunctions\n";
    Table t("  ");
    t.row({"id", "offset", "inside the module"});
    for (const FunctionInfo& f : r.surface.functions)
      t.row({f.id, SignedHex(f.offset), YesNo(f.inside)});
    t.print(&out);
  }
  if (r.exercise) ExerciseText(*r.exercise, &out);
  out += "\nproblems";
  // The heading is printed even when the list is empty, so a report without problems says so
  // outright.
  out += r.surface.problems.empty() ? " none\n" : "\n";
  for (const std::string& p : r.surface.problems) out += "  " + p + "\n";
  out += "\nreferences " + std::string(r.references.balanced ? "balanced" : "NOT BALANCED") +
         ", live " + std::to_string(r.references.live) + ", bad releases " +
         std::to_string(r.references.badReleases) + "\n";
  if (!r.references.report.empty()) out += r.references.report + "\n";
  return out;
}

}  // namespace testhost
