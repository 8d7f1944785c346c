// Reading the module's memory: each byte checked to lie inside the module
// before it is read, texts bounded, tables checked, functions numbered.
#include "surface/reader.h"

namespace testhost::reading {

// A pointer's value as a problem may show it: small values (no address of
// this run) as they are, others not at all.
std::string Stray(const void* p) {
  const auto v = reinterpret_cast<uintptr_t>(p);
  return v < 0x10000 ? " (" + Hex(v) + ")" : "";
}

bool Reader::inside(const void* p, size_t size) const {
  if (!module_.contains) return true;
  if (size == 0) return true;
  auto* b = static_cast<const uint8_t*>(p);
  if (reinterpret_cast<uintptr_t>(b) + (size - 1) < reinterpret_cast<uintptr_t>(b))
    return false;  // wraps around the address space
  return module_.contains(b) && module_.contains(b + size - 1);
}

// The version field that starts a record, read alone.
bool Reader::version(const void* p, uint32_t* v) {
  if (!inside(p, sizeof *v)) {
    problem("the record lies outside the module" + Stray(p));
    return false;
  }
  std::memcpy(v, p, sizeof *v);
  return true;
}

// Once the record is named.
void Reader::checkVersion(uint32_t v) {
  if (v == 0) problem("record version 0 gives no layout");
  if (v > fakehost::kNewestRecordVersion)
    problem("record version " + std::to_string(v) + " is newer than any known (" +
            std::to_string(fakehost::kNewestRecordVersion) + "); read as that");
}

std::string Reader::text(const char* p, const std::string& what, bool required) {
  if (!p) {
    if (required) problem(what + " is nil");
    return "";
  }
  std::string s;
  for (size_t i = 0;; ++i) {
    if (i == kMaxText) {
      problem(what + " is longer than " + std::to_string(kMaxText) + " bytes");
      break;
    }
    if (!inside(p + i, 1)) {
      problem(what + (i ? " runs out of the module unterminated" : " lies outside the module") +
              (i ? "" : Stray(p)));
      break;
    }
    if (p[i] == 0) break;
    s += p[i];
  }
  return s;
}

FunctionRef Reader::function(Word address, const std::string& what) {
  if (address == 0) return {"nil", 0};
  if (address == fakehost::kAllOnes) return {"direct", address};
  auto it = ids_.find(address);
  if (it == ids_.end()) {
    auto* p = reinterpret_cast<const void*>(address);
    FunctionInfo info{"fn#" + std::to_string(ids_.size() + 1), address,
                      static_cast<int64_t>(address - reinterpret_cast<Word>(module_.base)),
                      !module_.contains || module_.contains(p)};
    out_->functions.push_back(info);
    it = ids_.emplace(address, out_->functions.size() - 1).first;
  }
  const FunctionInfo& f = out_->functions[it->second];
  if (!f.inside)
    problem(what + " lies outside the module" + Stray(reinterpret_cast<const void*>(address)));
  return {f.id, address, f.offset, f.inside};
}

std::vector<std::string> Reader::texts(const char* const* p, int64_t count,
                                       const std::string& what) {
  std::vector<std::string> out;
  if (const char* const* t = table(p, count, what))
    for (int64_t i = 0; i < count; ++i)
      out.push_back(text(t[i], what + " " + std::to_string(i + 1)));
  return out;
}

std::vector<AttributeView> Reader::attributes(const RawAttribute* p, int64_t count,
                                              const std::string& what) {
  std::vector<AttributeView> out;
  const std::string kind = what.empty() ? "attribute" : what + " attribute";
  if (const RawAttribute* t = table(p, count, kind))
    for (int64_t i = 0; i < count; ++i) {
      const std::string at = kind + " " + std::to_string(i + 1);
      out.push_back({text(t[i].name, at + " name"), text(t[i].value, at + " value", false)});
    }
  return out;
}

// Names the record in problems from here on.
void Reader::named(const std::string& scope, const std::string& name) {
  if (!name.empty()) where_ = scope.empty() ? name : scope + "." + name;
}

}  // namespace testhost::reading
