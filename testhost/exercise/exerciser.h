// The exercise in parts: objects and their life (exercise.cpp), properties,
// methods and constructors with a handle (exercise_members.cpp), one call and
// its arguments (exercise_calls.cpp), and what a call answered
// (exercise_values.cpp).
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exercise/exercise.h"
#include "invoke/invoke.h"

namespace testhost::exercising {

using fakehost::Host;

ResultClass ClassOf(const std::optional<TypeRef>& t);
Arg ScalarArg(const TypeRef& type, uint64_t bits);
bool IsPointer(TypeKind k);

class Exerciser {
 public:
  Exerciser(Host& host, std::vector<std::string>* problems, std::vector<CallRecord>* out,
            ExerciseState* state, std::vector<NotOffered>* notOffered);
  void run(const Surface& s);

 private:
  // One function to call and the arguments the host puts before the declared
  // ones: (object) for methods, (object, parameter) for an instance property's
  // getter and setter, nothing for shared members.
  struct Call {
    const ClassView* cls;
    std::string member;
    CallKind kind;
    std::optional<std::string> declaration;
    FunctionRef fn;
    std::vector<Arg> lead;
    // Leave out the parameters that may be left out, as a call without them
    // does: the host passes their default values instead.
    bool omitOptional = false;
  };
  static std::vector<Arg> Lead(void* obj);
  void problem(const std::string& s) { problems_->push_back(s); }

  void effectsAreProblem(const std::string& what);
  void begin(Where next);
  bool skipped(const std::string& cls, const std::string& member) const;
  void pendingIsProblem(const std::string& when);
  void exerciseClass(const ClassView& c);
  void exerciseExtension(const ClassView& c);
  void exerciseModule(const ModuleView& m);
  void property(const ClassView& c, const PropertyView& p, void* obj);
  void readBack(const Call& get, const Call& set, const CallRecord& first, const TypeRef& type,
                const std::vector<Param>& getParams, const std::vector<Param>& setParams);
  static Json AssignedValue(TypeKind k);
  static bool Same(const Json& got, const Json& want);
  void restore(const Call& set, const TypeRef& type, uint64_t bits);
  void method(const ClassView& c, const MethodView& m, void* obj, CallKind kind);
  static bool IsConstructor(const std::string& name);
  void constructWithHandle(const Call& fn, void* obj, const Declaration& d);
  Arg argument(const Param& p, bool omit);
  Arg stringArg(const std::string& text);
  std::optional<size_t> call(const Call& c, const std::vector<Param>& params,
                             const std::optional<TypeRef>& result);
  void releaseTemps();
  Json byrefValue(CallRecord* r, const Param& p, uint64_t cell, uint64_t before);
  static Json Widen(uint64_t bits, IntegerForm f);
  void describe(CallRecord* r, const TypeRef& t);
  Json handle(CallRecord* r, TypeKind declared, void* h, std::string* name = nullptr);

  Host& host_;
  std::vector<std::string>* problems_;
  std::vector<CallRecord>& out_;
  Where& current_;
  std::vector<NotOffered>* notOffered_;
  size_t& seen_;  // look-ups accounted for
  const std::function<bool(const std::string&, const std::string&)>& skip_;
  const std::function<void(const Where&)>& onBegin_;
  std::vector<void*> temps_;
  std::vector<std::pair<void*, std::string>> objects_;  // and their class names
  std::deque<ClassView> modules_;  // stand-ins for modules, which calls name as classes
  std::string where_;
};

}  // namespace testhost::exercising
