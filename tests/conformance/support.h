// What the black-box tests share: the module under test loaded into a fresh
// fake host, look-ups in the registered records, calls of member functions
// in their declared C form, and a capture of the module's debugger output.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "expected_surface.h"
#include "fakehost/fake_host.h"
#include "fakehost/module.h"
#include "invoke/declaration.h"
#include "invoke/invoke.h"

namespace conformance {

inline constexpr double kCurrentHost = 2024.01;

// The path of the module file, from the CP_MODULE environment variable.
const std::string& ModulePath();

// One load of the module in its own host. The module is declared first so
// that it outlives the host, which may run its destructors while it goes.
class Session {
 public:
  Session();
  // Loads the module and runs start-up with this host version (none: the
  // host does not offer REALGetRBVersion), handing it `lookup` (null
  // included). Host controls set before start() apply to start-up too.
  void start(std::optional<double> version = kCurrentHost,
             void* (*lookup)(const char*) = &fakehost::Host::Lookup);

  fakehost::Host& host() { return host_; }
  const fakehost::Module& module() const { return *module_; }
  const fakehost::RawClass& cls(const std::string& name) const;
  const fakehost::RawMethod& method(const std::string& cls, const std::string& decl) const;
  const fakehost::RawMethod& sharedMethod(const std::string& cls, const std::string& decl) const;
  const fakehost::RawProperty& property(const std::string& cls, const std::string& name) const;
  const fakehost::RawProperty& sharedProperty(const std::string& cls,
                                              const std::string& name) const;

 private:
  std::optional<fakehost::Module> module_;
  fakehost::Host host_;
};

// Whether a C++ exception thrown by this host can unwind through the module's
// frames. Not on 32-bit Windows: mingw unwinds there with DWARF tables that
// each module's own statically linked runtime registers, so the exception
// would end the process before it reached the module's boundary (a real
// 32-bit Windows host's exceptions are not this runtime's either). Tests of
// host services that throw are skipped there; the boundary's own tests run
// in-process.
#if defined(_WIN32) && defined(__i386__)
inline constexpr bool kHostExceptionsReachTheModule = false;
#else
inline constexpr bool kHostExceptionsReachTheModule = true;
#endif
inline constexpr const char* kNoHostExceptions =
    "host exceptions do not cross modules on 32-bit Windows";

// Word n of the instance data: a host word, pointer-sized.
inline uintptr_t& Word(void* object, size_t n) {
  return *reinterpret_cast<uintptr_t*>(fakehost::Host::instanceData(object) + sizeof(uintptr_t) * n);
}

// Arguments for a declared parameter list, in the declaration's call plan,
// with values that a neutral member must ignore: real host strings and
// objects for String and class types, Booleans with garbage in the upper
// bits, nil arrays (a ParamArray is one), and by-reference arguments as
// pointers to preset Singles. Whatever it creates it releases when it goes.
class ArgList {
 public:
  explicit ArgList(fakehost::Host& host) : host_(host) {}
  ~ArgList();
  ArgList(const ArgList&) = delete;
  ArgList& operator=(const ArgList&) = delete;

  void object(void* o) { args_.push_back(testhost::IntArg(reinterpret_cast<uint64_t>(o))); }
  // A property record's parameter field, which the host hands to an instance
  // property's getter and setter after the object.
  void parameter(int64_t p) { args_.push_back(testhost::IntArg(static_cast<uint64_t>(p))); }
  // The parameters of `declaration`, as the parser reads them; false when it cannot.
  bool declared(const char* declaration);
  // One value of a property's type, as its setter receives it.
  void value(const char* type);
  void raw(testhost::Arg a) { args_.push_back(a); }
  std::vector<float*> singles() const;  // the byref Single slots, in order

  const std::vector<testhost::Arg>& args() const { return args_; }

 private:
  void add(const testhost::ArgPlan& a);
  fakehost::Host& host_;
  std::vector<testhost::Arg> args_;
  std::vector<void*> strings_, objects_;
  std::deque<float> singles_;
};

uint64_t Call(uint64_t fn, const ArgList& args, testhost::ResultClass result);

// The result class of a behaviour kind's function.
testhost::ResultClass ResultOf(Kind kind);

// Collects what the module sends to the debugger output while it lives:
// standard error natively, OutputDebugStringA's exceptions under Windows.
class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;
  std::string text();  // everything so far

 private:
  struct Impl;
  Impl* impl_;
};

// Writes one line to the debugger output the way the module does, so that a
// test can show that the capture sees it.
void EmitDebugLine(const char* text);

}  // namespace conformance
