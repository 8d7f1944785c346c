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
#include "invoke/structure_layout.h"

namespace testhost::exercising {

using fakehost::Host;

bool IsPointer(TypeKind k);  // strings, objects and arrays travel as pointers

class Exerciser {
 public:
  Exerciser(Host& host, std::vector<std::string>* problems, std::vector<CallRecord>* out,
            ExerciseState* state, std::vector<NotOffered>* notOffered);
  void run(const Surface& s);

 private:
  // One function to call, the arguments the host puts before the declared
  // ones ((object) for methods, (object, parameter) for an instance
  // property's getter and setter, nothing for shared members), and the plan
  // of the declared ones.
  struct Call {
    const ClassView* cls;
    std::string member;
    CallKind kind;
    std::optional<std::string> declaration;
    FunctionRef fn;
    std::vector<Arg> lead;
    CallPlan plan;
    // Leave out the parameters that may be left out, as a call without them
    // does: the host passes their default values instead.
    bool omitOptional = false;
    // A setter's value, as bits, in place of the standard one.
    std::optional<uint64_t> value{};
  };
  // The arguments of one call, and the buffers its by-reference arguments
  // point to: the value's bytes, then the guard bytes.
  struct Arguments {
    std::vector<Arg> args;
    struct Ref {
      const ArgPlan* plan;
      std::vector<uint8_t> cell;
      size_t size = 0;
      uint64_t before = 0;  // a scalar's bits before the call
      std::optional<std::string> structure;
    };
    std::vector<Ref> refs;
    std::string unsized;  // why a by-reference argument cannot be sized: not called
  };

  // Objects and their life (exercise.cpp).
  void exerciseClass(const ClassView& c);
  void exerciseExtension(const ClassView& c);
  void exerciseModule(const ModuleView& m);
  void begin(Where next);
  bool skipped(const std::string& cls, const std::string& member) const;
  void problem(const std::string& s) { problems_->push_back(s); }
  void effectsAreProblem(const std::string& what);
  void pendingIsProblem(const std::string& when);

  // Properties, methods, and constructors with a handle (exercise_members.cpp).
  void property(const ClassView& c, const PropertyView& p, void* obj);
  void readBack(const Call& get, const Call& set, const CallRecord& first, const TypeRef& type);
  static Json AssignedValue(TypeKind k);
  static bool Same(const Json& got, const Json& want);
  void restore(const Call& set, uint64_t bits);
  void releaseHandle(void* h);
  void readHeld(const std::string& cls, const std::vector<PropertyView>& properties);
  void method(const ClassView& c, const MethodView& m, void* obj, CallKind kind);
  void constructWithHandle(const Call& fn, void* obj);

  // One call and its arguments (exercise_calls.cpp).
  static std::vector<Arg> Lead(void* obj);
  std::optional<size_t> call(const Call& c);
  bool arguments(const Call& c, Arguments* out, std::string* why);
  Arg argument(const ArgPlan& a, bool omit);
  Arg stringArg(const std::string& text);
  Arg textArg(TextPointer t, const std::string& text);
  void releaseTemps();

  // The module's own types, as declarations name them (exercise_types.cpp):
  // an enum stands for its integer type, a structure for its layout.
  std::optional<TypeRef> enumBase(const std::string& name) const;
  const StructureView* structureNamed(const std::string& name) const;
  std::optional<MemoryLayout> structureLayout(const StructureView& s, std::string* why,
                                        int depth = 0) const;
  TypeRef resolved(const TypeRef& t) const;
  Declaration resolved(const Declaration& d) const;
  bool byrefCell(const ArgPlan& p, Arguments::Ref* ref, std::string* why) const;
  void byrefAfter(CallRecord* r, const Arguments::Ref& ref);
  void notCalled(const Call& c, const std::string& why);
  void notCalled(const std::string& cls, const std::string& member, const std::string& why,
                 Json initial = Json());
  void hostStored(const ClassView& c, void* obj);
  Json storedValue(const TypeRef& type, const uint8_t* at, size_t size);

  // What a call answered (exercise_values.cpp).
  void describe(CallRecord* r, const TypeRef& t);
  Json byrefValue(CallRecord* r, const ArgPlan& a, uint64_t cell, uint64_t before);
  Json structureValue(const Arguments::Ref& ref) const;
  void takeRaised(CallRecord* r);
  static Json Widen(uint64_t bits, IntegerForm f);
  static Json VariantValue(const fakehost::VariantInfo& v);
  // `argument`: the by-reference parameter the handle was left in; none for a result.
  Json handle(CallRecord* r, TypeKind declared, void* h, std::string* name = nullptr,
              const ArgPlan* argument = nullptr);

  Host& host_;
  std::vector<std::string>* problems_;
  std::vector<CallRecord>& out_;
  Where& current_;
  std::vector<NotOffered>* notOffered_;
  size_t& seen_;  // look-ups accounted for
  const std::function<bool(const std::string&, const std::string&)>& skip_;
  const std::function<void(const Where&)>& onBegin_;
  std::vector<void*> temps_;
  std::deque<std::string> texts_;       // CString arguments of the call under way
  std::deque<std::wstring> wideTexts_;  // WString arguments
  std::vector<std::pair<void*, std::string>> objects_;  // and their class names
  std::deque<ClassView> modules_;  // stand-ins for modules, which calls name as classes
  std::string where_;
  const Surface* surface_ = nullptr;
  std::vector<NotCalled>* notCalled_;
  std::vector<HeldHandle>* held_;
  std::vector<CallMark>* marks_;
  void mark(const Where& w);
  // While set, the handle a call answers is kept, not released: the first
  // answer of a property's getter, to set it back to.
  bool keepResult_ = false;
  void* keptResult_ = nullptr;
};

}  // namespace testhost::exercising
