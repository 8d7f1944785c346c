// The declaration parser over arbitrary text: member declarations, constants,
// enum fields, structure fields and enum types. Per input: no sanitizer
// report; a refusal comes with an error message; an accepted declaration,
// written out again in the parser's own terms, parses to the same thing; its
// call form and its plan have one argument per parameter.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "invoke/declaration.h"
#include "harness.h"

namespace {

std::string TypeText(const testhost::TypeRef& t) { return t.name + (t.isArray ? "()" : ""); }

// A declaration in the parser's terms: every word spelled out once.
std::string Render(const testhost::Declaration& d) {
  std::string s = d.name + "(";
  for (size_t i = 0; i < d.params.size(); ++i) {
    const testhost::Param& p = d.params[i];
    if (i) s += ", ";
    if (p.byref) s += "ByRef ";
    if (p.optional) s += "Optional ";
    if (p.paramArray) s += "ParamArray ";
    if (p.assigns) s += "Assigns ";
    s += p.name + " As " + TypeText(p.type);
    if (p.defaultText) s += " = " + *p.defaultText;
  }
  s += ")";
  if (d.result) s += " As " + TypeText(*d.result);
  return s;
}

bool Same(const testhost::Declaration& a, const testhost::Declaration& b) {
  if (a.name != b.name || a.params.size() != b.params.size()) return false;
  if (a.result.has_value() != b.result.has_value()) return false;
  if (a.result && TypeText(*a.result) != TypeText(*b.result)) return false;
  for (size_t i = 0; i < a.params.size(); ++i) {
    const testhost::Param &p = a.params[i], &q = b.params[i];
    if (p.name != q.name || TypeText(p.type) != TypeText(q.type) || p.byref != q.byref ||
        p.optional != q.optional || p.paramArray != q.paramArray || p.assigns != q.assigns ||
        p.defaultText != q.defaultText)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::KeepLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (auto d = testhost::ParseDeclaration(text, &error)) {
    const std::string again = Render(*d);
    std::string error2;
    auto e = testhost::ParseDeclaration(again, &error2);
    fuzz::Check(e.has_value(), "a declaration written out again does not parse", again + ": " + error2);
    fuzz::Check(Same(*d, *e), "a declaration written out again parses differently", again);
    fuzz::Check(testhost::CallFormOf(*d).params.size() == d->params.size(),
                "one argument per parameter");
    fuzz::Check(testhost::PlanCall(*d).args.size() == d->params.size(), "one plan per parameter");
  } else {
    fuzz::Check(!error.empty(), "a refused declaration without an error", text);
  }
  error.clear();
  if (auto k = testhost::ParseConstant(text, &error)) {
    fuzz::Check(!k->name.empty(), "a constant without a name", text);
  } else {
    fuzz::Check(!error.empty(), "a refused constant without an error", text);
  }
  error.clear();
  if (!testhost::ParseEnumField(text, &error))
    fuzz::Check(!error.empty(), "a refused enum field without an error", text);
  error.clear();
  if (auto f = testhost::ParseStructureField(text, &error))
    fuzz::Check(f->count >= 0 && f->stringSize >= 0, "a negative size", text);
  else
    fuzz::Check(!error.empty(), "a refused structure field without an error", text);
  error.clear();
  if (!testhost::CheckEnumType(text, &error))
    fuzz::Check(!error.empty(), "a refused enum type without an error", text);
  return 0;
}
