// The array services: arrays created, their bound, and for each element type
// the host's functions that get, set and insert an element, which hold a
// reference to each string, text or object element.
#include <string>

#include "fakehost/service_entry.h"
#include "fakehost/service_families.h"
#include "sdk/array_elements.h"

namespace fakehost::entries {

namespace {

// Array elements of every type are kept as 64-bit cells in the host state, and the templates here
// convert each cell to and from the C type ElemType gives. ArrayProc checks that the array is
// known and hands back a function pointer, which the caller then calls with the array and an
// index. Those functions pass through Element, which checks the array and index before a cell is
// touched. Element types without a specialization travel as intptr_t.
template <Elem E> struct ElemType { using T = intptr_t; };
template <> struct ElemType<Elem::UInteger> { using T = uintptr_t; };
template <> struct ElemType<Elem::Int8> { using T = int8_t; };
template <> struct ElemType<Elem::Int16> { using T = int16_t; };
template <> struct ElemType<Elem::Int32> { using T = int32_t; };
template <> struct ElemType<Elem::Int64> { using T = int64_t; };
template <> struct ElemType<Elem::UInt8> { using T = uint8_t; };
template <> struct ElemType<Elem::UInt16> { using T = uint16_t; };
template <> struct ElemType<Elem::UInt32> { using T = uint32_t; };
template <> struct ElemType<Elem::UInt64> { using T = uint64_t; };
template <> struct ElemType<Elem::Boolean> { using T = int8_t; };
template <> struct ElemType<Elem::Color> { using T = uint32_t; };
template <> struct ElemType<Elem::Currency> { using T = int64_t; };
template <> struct ElemType<Elem::Single> { using T = float; };
template <> struct ElemType<Elem::Double> { using T = double; };
template <> struct ElemType<Elem::String> { using T = void*; };
template <> struct ElemType<Elem::Text> { using T = void*; };
template <> struct ElemType<Elem::Object> { using T = void*; };

constexpr bool IsHandleElem(Elem e) {
  return e == Elem::String || e == Elem::Text || e == Elem::Object;
}

// An index outside the array raises OutOfBoundsException, as the host does.
ArrayInfo* Element(State& s, void* arr, intptr_t index, bool insert, bool handles) {
  auto it = s.arrays.find(arr);
  // Only the kind is compared, handle or plain value, not the exact element type; a mismatch would
  // have plain numbers retained or released as handles.
  if (it == s.arrays.end() || HoldsReferences(it->second.elementType) != handles) {
    if (arr) ++s.badHandles;
    return nullptr;
  }
  const intptr_t size = static_cast<intptr_t>(it->second.elements.size());
  // With three elements, get and set accept 0 to 2, while insert also accepts 3, which appends. An
  // empty array accepts only an insert at 0.
  if (index < 0 || index > size - (insert ? 0 : 1)) {
    void* e = s.createObject("OutOfBoundsException");
    s.raise(e);
    // Gives up the reference from creation once the exception has been raised.
    s.releaseObject(e);
    return nullptr;
  }
  return &it->second;
}

template <Elem E>
typename ElemType<E>::T ArrayGet(void* arr, intptr_t index) {
  using T = typename ElemType<E>::T;
  HOST_STATE(T{});
  ArrayInfo* a = Element(*s, arr, index, false, IsHandleElem(E));
  if (!a) return T{};
  const uint64_t bits = a->elements[static_cast<size_t>(index)];
  // The caller receives its own reference, so replacing the element later does not take the handle
  // away from it.
  if (IsHandleElem(E)) Retain(*s, reinterpret_cast<void*>(static_cast<uintptr_t>(bits)));
  return FromBits<T>(bits);
}

template <Elem E>
void ArrayStore(void* arr, intptr_t index, typename ElemType<E>::T value, bool insert) {
  HOST_STATE();
  void* h = IsHandleElem(E) ? reinterpret_cast<void*>(static_cast<uintptr_t>(BitsOf(value)))
                            : nullptr;
  // A dead handle is counted and leaves the array unchanged; nil passes and can be stored.
  if (h && !IsLive(*s, h)) {
    ++s->badHandles;
    return;
  }
  ArrayInfo* a = Element(*s, arr, index, insert, IsHandleElem(E));
  if (!a) return;
  // Retaining after the index check means a failed store leaks no reference. Retaining before the
  // old element is released keeps a handle alive when it is stored over itself.
  Retain(*s, h);
  if (insert) {
    a->elements.insert(a->elements.begin() + index, BitsOf(value));
    // The bound is a separate field, so it must grow with the vector: a fourth element moves it
    // from 2 to 3.
    ++a->upperBound;
    return;
  }
  uint64_t& cell = a->elements[static_cast<size_t>(index)];
  void* old = IsHandleElem(E) ? reinterpret_cast<void*>(static_cast<uintptr_t>(cell)) : nullptr;
  cell = BitsOf(value);
  if (old) Release(*s, old);
}

// The glue's set proc takes the value before the index, its insert proc after.
template <Elem E>
void ArraySet(void* arr, typename ElemType<E>::T value, intptr_t index) {
  ArrayStore<E>(arr, index, value, false);
}
template <Elem E>
void ArrayInsert(void* arr, intptr_t index, typename ElemType<E>::T value) {
  ArrayStore<E>(arr, index, value, true);
}

}  // namespace

void* createArray(int32_t elementType, intptr_t upperBound) {
  ENTER(Service::RuntimeArrayCreateSingleDimBoundedArray,
        "type=" + std::to_string(elementType) + " upper=" + std::to_string(upperBound), nullptr);
  // Indexes start at zero, so -1 describes an empty array and is the lowest bound accepted.
  return upperBound < -1 ? nullptr : s->newArray(elementType, upperBound);
}

intptr_t upperBound(void* arr) {
  ENTER(Service::RuntimeUBound, s->describe(arr), 0);
  auto it = s->arrays.find(arr);
  if (it == s->arrays.end()) {
    if (arr) ++s->badHandles;
    // Nil and unknown arrays answer 0, the same as a one-element array; only an unknown non-nil
    // one is counted.
    return 0;
  }
  return static_cast<intptr_t>(it->second.upperBound);
}

// The service: the host's function for one operation on one element type.
template <Service S, Elem E, Op O>
void* ArrayProc(void* arr) {
  ENTER(S, s->describe(arr), nullptr);
  if (!s->arrays.count(arr)) {
    if (arr) ++s->badHandles;
    return nullptr;
  }
  // The signature is lost in the cast, so the caller must cast back to the one matching this
  // operation and element type.
  if constexpr (O == Op::Get) return reinterpret_cast<void*>(&ArrayGet<E>);
  else if constexpr (O == Op::Set) return reinterpret_cast<void*>(&ArraySet<E>);
  else return reinterpret_cast<void*>(&ArrayInsert<E>);
}

#define FAKEHOST_NO_ROW(...)
#define FAKEHOST_ARRAY_PROC(name, element, op) \
  template void* ArrayProc<Service::name, Elem::element, Op::op>(void*);
// Only the second kind of row expands here, into explicit instantiations that let other source
// files link to ArrayProc.
FAKEHOST_SERVICES(FAKEHOST_NO_ROW, FAKEHOST_ARRAY_PROC, FAKEHOST_NO_ROW)
#undef FAKEHOST_NO_ROW
#undef FAKEHOST_ARRAY_PROC

}  // namespace fakehost::entries
