/*
 * Supplies the answers that the class tables point at: fixed neutral values, new empty arrays and
 * a check against repeated construction. The stubs keep no state between calls. Steps that can
 * throw, creating an array or raising the host exception, run inside Contain because the stubs are
 * noexcept. RefuseSecondConstruction itself does raise, so a noexcept caller has to wrap it the
 * same way.
 */
#include "classes/behaviours.h"

#include "host/services.h"
#include "runtime/boundary.h"

namespace cocoa {

namespace {
constexpr int32_t kStringElements = 3;
constexpr int32_t kVariantElements = 4;
}  // namespace

void stubNothing() noexcept {}
uint64_t stubZero() noexcept { return 0; }
bool stubFalse() noexcept { return false; }
int64_t stubMinusOne() noexcept { return -1; }
double stubZeroDouble() noexcept { return 0.0; }

HostArray NewStringArray(HostInteger upperBound) {
  return host::RuntimeArrayCreateSingleDimBoundedArray(kStringElements, upperBound);
}

HostArray NewVariantArray(HostInteger upperBound) {
  return host::RuntimeArrayCreateSingleDimBoundedArray(kVariantElements, upperBound);
}

HostArray stubEmptyStringArray() noexcept {
  HostArray a = nullptr;
  // The bound is the last index, so -1 asks for no elements. If creation throws, a is still
  // nullptr and the caller gets nil.
  Contain([&] { a = NewStringArray(-1); });
  return a;
}

HostArray stubEmptyVariantArray() noexcept {
  HostArray a = nullptr;
  Contain([&] { a = NewVariantArray(-1); });
  return a;
}

void RefuseSecondConstruction(HostObject object) {
  if (instanceWord(object, kInstanceHandleWord) != 0)
    RaiseHostException("UnsupportedOperationException",
                       "Constructor called too often. Object is already initialized.");
}

void constructorGuard(HostObject object) noexcept {
  Contain([object] { RefuseSecondConstruction(object); });
}

bool stubZeroColorComponents(HostObject, float* red, float* green, float* blue,
                             float* alpha) noexcept {
  return stubZeroColorComponentsShared(red, green, blue, alpha);
}

bool stubZeroColorComponentsShared(float* red, float* green, float* blue, float* alpha) noexcept {
  *red = 0.0f;
  *green = 0.0f;
  *blue = 0.0f;
  *alpha = 0.0f;
  return false;
}

}  // namespace cocoa
