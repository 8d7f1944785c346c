// Calls every member of a registered surface through its declared C form, as
// the host would: one object per class, instance members with the object
// first, shared members without it, standard argument values, and every
// handle the module hands back inspected and released.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakehost/fake_host.h"
#include "report/report.h"

namespace testhost {

// Argument values, by declared type.
// A by-reference argument is a zeroed buffer of its type's size on this
// target (a structure's as its fields lay it out), followed by guard bytes
// that the member must leave as they are.
inline constexpr size_t kGuardBytes = 16;
inline constexpr uint8_t kGuardByte = 0xA5;
inline constexpr int64_t kIntegerArg = 7;
inline constexpr uint32_t kUInt32Arg = 0xFFFFFFFF;
inline constexpr uint32_t kColorArg = 0x00336699;
inline constexpr double kDoubleArg = 1.5;
inline constexpr float kSingleArg = 2.5f;
inline constexpr float kByrefSingle = 9.5f;  // what a by-reference Single holds before the call
inline constexpr const char* kStringArg = "plugin-host";
// What word 0 of the instance data holds for the second "Constructor" call:
// an object that already has a native handle.
inline constexpr uint64_t kHandleWord = 0x5EED;

// Setters are followed by a call of the getter, to see whether the value was
// kept (a Boolean is assigned the negation of its first answer, so that it
// can tell); unless it was not kept, the property is then set back to what
// the getter first answered, a string or an object too (the host keeps its
// reference to that answer until then). At the end the getters of the
// modules' and the shared properties are read once more: the strings,
// objects and arrays they answer are what the module holds (`held`).
// Anything odd (a pointer result that is no host handle, a constructor that
// raises, a member that cannot be called) is added to `problems`.
//
// Each call is appended to `calls` as soon as it returns, and `current` names
// the call under way (a member, or a class's constructor or destructor while
// an object is made or destroyed), so that a fault in the module leaves both
// telling what was done and what faulted.
// Look-ups of names the host does not offer, made while a call was under
// way, are added to `notOffered` with that call; `seen` counts the host's
// look-ups accounted for so far.
//
// `skip` (when set) is asked before each member is called, with the class
// and the member's name ("constructor" and "destructor" for the class's
// own): a member it answers true for is not called. `onBegin` (when set)
// hears of each call before it is made, for a supervisor that must know
// what was under way when the process ended.
struct ExerciseState {
  Where current;
  size_t seen = 0;
  std::function<bool(const std::string& cls, const std::string& member)> skip;
  std::function<void(const Where&)> onBegin;
  std::vector<NotCalled>* notCalled = nullptr;  // the members left uncalled, and why
  // The handles the module's and shared properties answer at the end.
  std::vector<HeldHandle>* held = nullptr;
  // Each call as it begins, with the host's counts then.
  std::vector<CallMark>* marks = nullptr;
};
void Exercise(fakehost::Host& host, const Surface& surface, std::vector<std::string>* problems,
              std::vector<CallRecord>* calls, ExerciseState* state,
              std::vector<NotOffered>* notOffered);

// Every (class, member) the exercise of `surface` asks `skip` about: each
// class's "constructor" and "destructor", its properties and methods, shared
// ones too, and a module's, under the module's name with its scope.
std::vector<std::pair<std::string, std::string>> MemberNames(const Surface& surface);

// Whether a pattern of --only or --skip names a member: "Class.Member",
// "Class.*" or "Class" (every member of the class), compared as the names
// of the language are, without regard to letter case.
bool PatternNames(std::string_view pattern, std::string_view cls, std::string_view member);

// Ties what the reference account found to the calls of `marks`: each live
// handle of `refs.report` the module does not hold, by the call under way
// when it was made, and each bad release by the call under way when it
// happened ("start-up" before the first).
void TieReferences(const fakehost::Host& host, const std::vector<CallMark>& marks,
                   References* refs);

// Adds the names among `lookups` that the host does not offer to `list`, as
// asked for at `where`; a name asked for again at the same place is counted.
void AddNotOffered(const std::vector<std::string>& lookups, const Where& where,
                   std::vector<NotOffered>* list);

}  // namespace testhost
