// The fake host's services: the table of service_table.h made into rows of
// the entry points that Host::Lookup hands out (each family's in its own
// services_*.cpp), and the controls applied as each is entered (the call log,
// the onCall hook, thrown exceptions, nil answers).
#include <iterator>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "fakehost/service_entry.h"
#include "fakehost/service_families.h"

namespace fakehost {

namespace {

// --- Exceptions thrown on request -------------------------------------------

template <class Base>
struct Texted : Base {
  explicit Texted(std::string t) : text(std::move(t)) {}
  const char* what() const noexcept override { return text.c_str(); }
  std::string text;
};

template <class Base>
[[noreturn]] void ThrowTextless(const std::string& what) {
  if (what.empty()) throw Base();
  throw Texted<Base>(what);
}

[[noreturn]] void ThrowKind(Throw kind, const std::string& what) {
  switch (kind) {
    case Throw::BadAlloc: ThrowTextless<std::bad_alloc>(what);
    case Throw::BadArrayNewLength: ThrowTextless<std::bad_array_new_length>(what);
    case Throw::BadCast: ThrowTextless<std::bad_cast>(what);
    case Throw::RangeError: throw std::range_error(what);
    case Throw::OutOfRange: throw std::out_of_range(what);
    case Throw::OverflowError: throw std::overflow_error(what);
    case Throw::UnderflowError: throw std::underflow_error(what);
    case Throw::LengthError: throw std::length_error(what);
    case Throw::RuntimeError: throw std::runtime_error(what);
    case Throw::NonStandard: throw 42;
    case Throw::None: break;
  }
  throw std::logic_error("ThrowKind without a kind");
}

}  // namespace

namespace entries {

bool enter(State& s, Service svc, std::string detail) {
  s.calls.push_back({svc, std::move(detail)});
  const int n = ++s.counts[static_cast<int>(svc)];
  if (s.onCall) s.onCall(svc, n);
  Control& c = s.control(svc);
  if (c.kind != Throw::None) {
    if (c.normalCalls >= c.throwAfter) ThrowKind(c.kind, c.what);
    ++c.normalCalls;
  }
  return !c.nil;
}

}  // namespace entries

#define FAKEHOST_REAL_ROW(name, fn) \
  {Service::name, #name, reinterpret_cast<void*>(&entries::fn), ServiceAnswer::Real},
#define FAKEHOST_ARRAY_ROW(name, element, op)                                               \
  {Service::name, #name,                                                                    \
   reinterpret_cast<void*>(                                                                 \
       &entries::ArrayProc<Service::name, entries::Elem::element, entries::Op::op>),        \
   ServiceAnswer::Real},
#define FAKEHOST_NEUTRAL_ROW(name)                                                          \
  {Service::name, #name, reinterpret_cast<void*>(&entries::Neutral<Service::name>),         \
   ServiceAnswer::Neutral},

namespace {
const ServiceRow kRows[] = {
    FAKEHOST_SERVICES(FAKEHOST_REAL_ROW, FAKEHOST_ARRAY_ROW, FAKEHOST_NEUTRAL_ROW)};
static_assert(std::size(kRows) == kServiceCount);
}  // namespace

#undef FAKEHOST_REAL_ROW
#undef FAKEHOST_ARRAY_ROW
#undef FAKEHOST_NEUTRAL_ROW

const ServiceRow* ServiceRows() { return kRows; }

const char* ServiceName(Service s) {
  int i = static_cast<int>(s);
  return i >= 0 && i < kServiceCount ? kRows[i].name : "?";
}

std::optional<Service> ServiceByName(const std::string& name) {
  for (const ServiceRow& r : kRows)
    if (name == r.name) return r.service;
  return std::nullopt;
}

Services::State* Services::state() {
  Host* h = Host::current();
  return h ? h->state_ : nullptr;
}

void* Services::entry(Service svc) {
  const int i = static_cast<int>(svc);
  return i >= 0 && i < kServiceCount ? kRows[i].entry : nullptr;
}

}  // namespace fakehost
