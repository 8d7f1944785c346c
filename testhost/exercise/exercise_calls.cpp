// One call of a member: its arguments as the host passes them, the call,
// and the record of it.
#include <bit>

#include "exercise/exerciser.h"

namespace testhost::exercising {

std::vector<Arg> Exerciser::Lead(void* obj) {
  if (!obj) return {};
  return {IntArg(reinterpret_cast<uint64_t>(obj))};
}

// One argument for a parameter, as the host passes it; strings and arrays
// made here are released after the call. Arrays (and a ParamArray, which
// the host hands over as one array) are new and empty; a parameter left
// out gets its default value, or the zero of its type for "Optional".
Arg Exerciser::argument(const ArgPlan& a, bool omit) {
  if (a.kind == TypeKind::Array) {
    void* array = host_.newArray(static_cast<int32_t>(a.element), -1);
    temps_.push_back(array);
    return IntArg(reinterpret_cast<uint64_t>(array));
  }
  if (omit && a.omitted == Omitted::Text) return stringArg(a.omittedText);
  if (omit && a.omitted == Omitted::Bits) return ValueArg(a, a.omittedBits);
  switch (a.kind) {
    case TypeKind::Integer: return ValueArg(a, static_cast<uint64_t>(kIntegerArg));
    case TypeKind::UInt32: return IntArg(kUInt32Arg);
    case TypeKind::Color: return IntArg(kColorArg);
    case TypeKind::Boolean: return IntArg(kGarbageTrue);
    case TypeKind::Double: return DoubleArg(kDoubleArg);
    case TypeKind::Single: return SingleArg(kSingleArg);
    case TypeKind::String: return stringArg(kStringArg);
    case TypeKind::Object:
    case TypeKind::Array: break;
  }
  return IntArg(0);
}

Arg Exerciser::stringArg(const std::string& text) {
  void* s = host_.newString(text, fakehost::enc::kUTF8);
  temps_.push_back(s);
  return IntArg(reinterpret_cast<uint64_t>(s));
}

// The index of the record in out_, or nothing when the member was not called.
std::optional<size_t> Exerciser::call(const Call& c) {
  if (!c.fn.callable() || !c.fn.inside) return std::nullopt;  // nil, direct, or outside
  if (skipped(c.cls->name, c.member)) return std::nullopt;
  CallRecord r;
  r.cls = c.cls->name;
  r.member = c.member;
  r.call = c.kind;
  r.declaration = c.declaration;
  Arguments a;
  std::string why;
  if (!arguments(c, &a, &why) || !Fits(kNativeAbi, a.args, &why)) {
    problem(r.cls + ": " + c.member + " not called: " + why);
    releaseTemps();
    return std::nullopt;
  }
  begin({Phase::Member, r.cls, r.member, r.call, r.declaration});
  r.bits = Invoke(reinterpret_cast<const void*>(c.fn.address), a.args, c.plan.resultClass,
                  kHostCall);
  effectsAreProblem(r.cls + ": " + c.member + " (" + CallKindName(c.kind) + ")");
  if (c.plan.result) describe(&r, *c.plan.result);
  for (const Arguments::Ref& ref : a.refs)
    r.byref.push_back(byrefValue(&r, *ref.plan, *ref.cell, ref.before));
  releaseTemps();
  takeRaised(&r);
  out_.push_back(std::move(r));
  return out_.size() - 1;
}

// The lead, then one argument per parameter; a by-reference one points to
// a cell that holds the value (a Single's holds kByrefSingle).
bool Exerciser::arguments(const Call& c, Arguments* out, std::string* why) {
  out->args = c.lead;
  for (const ArgPlan& p : c.plan.args) {
    Arg a = argument(p, c.omitOptional);
    if (p.passing != Passing::Reference) {
      out->args.push_back(a);
      continue;
    }
    if (out->refs.size() == std::size(out->cells)) {
      *why = "more than " + std::to_string(std::size(out->cells)) + " by-reference arguments";
      return false;
    }
    uint64_t* cell = &out->cells[out->refs.size()];
    *cell = p.kind == TypeKind::Single ? std::bit_cast<uint32_t>(kByrefSingle) : a.bits;
    out->refs.push_back({&p, cell, *cell});
    out->args.push_back(IntArg(reinterpret_cast<uint64_t>(cell)));
  }
  return true;
}

void Exerciser::releaseTemps() {
  for (void* h : temps_) {
    if (host_.isArray(h)) host_.releaseArray(h);
    else host_.releaseString(h);
  }
  temps_.clear();
}

}  // namespace testhost::exercising
