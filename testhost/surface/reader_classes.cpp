// Class records (classes and class extensions) and control records.
#include "surface/reader.h"

namespace testhost::reading {

// The names of a behaviour record's function fields, in field order.
constexpr const char* kBehaviourFields[] = {
    "constructor", "destructor", "redraw", "click", "mouseDrag", "mouseUp", "gainedFocus",
    "lostFocus", "keyDown", "open", "close", "backgroundIdle", "drawOffscreen",
    "setSpecialBackground", "constantChanging", "droppedNewInstance", "mouseEnter",
    "mouseExit", "mouseMove", "stateChanged", "actionEvent", "controlHandleGetter",
    "mouseWheel", "enableMenuItems", "menuItemAction", "acceptFocus", "keyUp",
    "redrawWithRects", "unfilteredKeyDown", "scaleFactorChanged", "reserved2", "reserved3"};
// Names are paired with the record's words by index, so one missing or extra name would label
// every later function wrongly. Comparing the 32 names with the record's size stops that at
// compile time; two names swapped would still pass.
static_assert(std::size(kBehaviourFields) * sizeof(Word) == sizeof(RawControlBehaviour));
constexpr const char* kMobileBehaviourFields[] = {
    "constructor", "destructor", "controlHandleGetter", "redraw", "pointerDown", "pointerUp",
    "pointerDrag", "reserved1", "reserved2", "reserved3", "reserved4", "reserved5",
    "reserved6", "reserved7", "reserved8", "reserved9", "reserved10"};
// The same guard for the shorter mobile layout, whose 17 names put controlHandleGetter and redraw
// in other positions than the table above.
static_assert(std::size(kMobileBehaviourFields) * sizeof(Word) ==
              sizeof(RawMobileControlBehaviour));

// What a class record and a control record both list, in the order in
// which the surface is printed (function ids follow it).
template <class R>
void Reader::classMembers(const R& rc, ClassView* out) {
  ClassView& c = *out;
  // A function gets its id at its first appearance, so moving one of these calls renumbers
  // functions in the printed surface.
  c.properties = properties(rc.properties, rc.propertyCount, "property");
  c.methods = methods(rc.methods, rc.methodCount, "method");
  c.events = events(rc.events, rc.eventCount);
  c.eventInstances = eventInstances(rc.eventInstances, rc.eventInstanceCount);
  c.interfaces = interfaceNames(rc.interfaces);
  // The empty scope makes attributes() say "attribute 1" in a problem, where a member's would read
  // "property 2 attribute 1".
  c.attributes = attributes(rc.attributes, rc.attributeCount, "");
  c.constants = constants(rc.constants, rc.constantCount);
  c.sharedProperties = properties(rc.sharedProperties, rc.sharedPropertyCount, "shared property");
  c.sharedMethods = methods(rc.sharedMethods, rc.sharedMethodCount, "shared method");
  c.delegates = delegates(rc.delegates, rc.delegateCount);
  c.enums = enums(rc.enums, rc.enumCount);
  // Last, because it compares the finished lists with each other and with dataSize, which both
  // callers set before they call this.
  memberChecks(c);
}

// A control's behaviour: a record of functions, of which the constructor and
// destructor are the control's own.
void Reader::behaviour(const void* record, RegistrationKind kind, ClassView* c) {
  const bool mobile = kind == RegistrationKind::MobileControl;
  const size_t n = mobile ? std::size(kMobileBehaviourFields) : std::size(kBehaviourFields);
  std::vector<Word> words(n);
  // All n words are checked before the copy. On failure hasBehaviour keeps its earlier value and
  // no constructor or destructor is set, which readControl then turns into "nil".
  if (!inside(record, n * sizeof(Word))) {
    problem("behaviour lies outside the module" + Stray(record));
    return;
  }
  std::memcpy(words.data(), record, n * sizeof(Word));
  c->hasBehaviour = true;
  c->behaviour =
      functionFields(words.data(), n, mobile ? kMobileBehaviourFields : kBehaviourFields);
  // functionFields leaves out zero words, so a behaviour without a constructor never matches here
  // and c->constructor stays as it was.
  for (const NamedFunction& f : c->behaviour) {
    if (f.field == "constructor") c->constructor = f.fn;
    if (f.field == "destructor") c->destructor = f.fn;
  }
}

// The version is read first because it decides how many bytes of the record may be copied. An
// unreadable version or record gives nullopt, with the problem already noted; later faults are
// noted and reading goes on.
std::optional<ClassView> Reader::readClass(const void* record, RegistrationKind kind,
                                           const std::string& scope) {
  uint32_t v = 0;
  if (!version(record, &v)) return std::nullopt;
  RawClass rc;
  ClassView c;
  c.kind = kind;
  c.recordLength = fakehost::ClassRecordLength(v);
  // copy() zeroes rc first, so fields beyond recordLength read as nil pointers and zero counts,
  // and their lists come out empty.
  if (!copy(record, c.recordLength, &rc, "the record")) return std::nullopt;
  c.scope = scope;
  c.recordVersion = v;
  c.name = text(rc.name, "class name");
  // Problems from here on carry the class's name, for example "Outer.Inner" for scope "Outer".
  // That is why the version is judged only after this call.
  named(scope, c.name);
  checkVersion(v);
  // A nil superclass is allowed. Testing it here leaves the optional unset and keeps text() from
  // reporting a required text as nil.
  if (rc.superName) c.superclass = text(rc.superName, "superclass name");
  c.dataSize = rc.dataSize;
  // An implausible size is reported but kept, and memberChecks later measures stored properties
  // against it.
  if (c.dataSize > kMaxDataSize)
    problem("data size " + std::to_string(c.dataSize) + " is implausibly large");
  c.forSystemUse = rc.forSystemUse;
  c.flags = rc.flags;
  // Function ids follow the order in which the surface is printed.
  c.constructor = function(rc.constructor, "constructor");
  c.destructor = function(rc.destructor, "destructor");
  classMembers(rc, &c);
  return c;
}

// Follows the steps of readClass, but takes constructor and destructor from the behaviour record
// instead of from fields of its own.
std::optional<ClassView> Reader::readControl(const void* record, RegistrationKind kind,
                                             const std::string& scope) {
  uint32_t v = 0;
  if (!version(record, &v)) return std::nullopt;
  RawControl rc;
  ClassView c;
  c.kind = kind;
  // A mobile control's record has had every field from its start.
  c.recordLength = kind == RegistrationKind::MobileControl ? sizeof(RawControl)
                                                            : fakehost::ControlRecordLength(v);
  if (!copy(record, c.recordLength, &rc, "the record")) return std::nullopt;
  c.scope = scope;
  c.recordVersion = v;
  c.name = text(rc.name, "control name");
  named(scope, c.name);
  checkVersion(v);
  c.dataSize = rc.dataSize;
  if (c.dataSize > kMaxDataSize)
    problem("data size " + std::to_string(c.dataSize) + " is implausibly large");
  c.flags = rc.flags;
  c.toolbarPicture = rc.toolbarPicture;
  c.toolbarDownPicture = rc.toolbarDownPicture;
  c.defaultWidth = rc.defaultWidth;
  c.defaultHeight = rc.defaultHeight;
  c.forSystemUse = rc.forSystemUse;
  // Read before the members, so the behaviour's functions get the lower ids.
  if (rc.behaviour) behaviour(rc.behaviour, kind, &c);
  // Covers a control with no behaviour, an unreadable one and a zero field alike. A "direct"
  // reference has a nonzero address and is kept.
  if (!c.constructor.address) c.constructor = {"nil", 0};
  if (!c.destructor.address) c.destructor = {"nil", 0};
  classMembers(rc, &c);
  return c;
}

}  // namespace testhost::reading
