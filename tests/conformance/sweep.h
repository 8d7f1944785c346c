// The sweep over every registered member of a class: which functions are
// called, in which order, and with which arguments in the host's calling
// forms. What each answer must be is up to the suite, which hands the sweep
// its checks: the members test with a host that does everything asked, the
// fault matrix with one that fails a service.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "support.h"

namespace conformance {

// One call the sweep made, as its checks receive it. The host's logs were
// cleared just before it, so they hold what the module asked for in it.
struct MemberCall {
  uint64_t fn;
  Fn want;              // the behaviour kind of the record's function
  const ArgList& args;  // as passed, a trailing -0.0 included
  uint64_t result;      // in the result class of want.kind
  void* object;         // the object swept
  const std::string& what;
};

class SweepChecks {
 public:
  virtual void answered(const MemberCall& call) = 0;

 protected:
  ~SweepChecks() = default;
};

class Sweep {
 public:
  Sweep(Session& s, SweepChecks& checks) : s_(s), host_(s.host()), checks_(checks) {}

  // Calls the members of `cls` on `object`, which must be of that class, as
  // the host calls them: the constructor (object); each property's getter
  // (object, parameter), its setter (object, parameter, value) and the getter
  // again; each registered method with its declared arguments, a method's
  // setter (object, value of the result type) and the method again; each
  // shared method with its declared arguments and no object; the destructor
  // (object). Properties the host stores itself are left out.
  void members(const ExpectedClass& cls, void* object);

  int calls() const { return calls_; }  // made so far

 private:
  void classLevel(uint64_t fn, Fn want, const std::string& what);
  void property(const ExpectedProperty& p);
  void getter(const fakehost::RawProperty& rec, Fn want, const std::string& what);
  void methods(std::span<const ExpectedMethod> table, int64_t registered, bool shared);
  void run(uint64_t fn, Fn want, ArgList& args, const std::string& what);

  Session& s_;
  fakehost::Host& host_;
  SweepChecks& checks_;
  std::string cls_;
  void* object_ = nullptr;
  int calls_ = 0;
};

// The element type of the new empty array that an array kind answers; none
// for the other kinds.
std::optional<int32_t> ArrayElementType(Kind kind);

// The checks of a call of any kind but the array kinds, which hold whatever
// the host does: the neutral value of its kind, every byref Single set to
// +0.0, no view lent by the accessoryView getter, the font panel still held
// by the host alone in its "Destructor", and no host call.
void ExpectNeutralAnswer(fakehost::Host& host, const MemberCall& call);

// `a` is a host array of `elementType`, empty, with one reference: the
// caller's. False, the failure reported, when `a` is no host array at all.
bool ExpectNewEmptyArray(fakehost::Host& host, void* a, int32_t elementType);

}  // namespace conformance
