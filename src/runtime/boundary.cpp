#include "runtime/boundary.h"

#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "host/services.h"
#include "runtime/owned.h"
#include "runtime/strings.h"
#include "runtime/trace.h"

namespace cocoa {

constinit thread_local bool ReportScope::active_ = false;

namespace {

// A new exception object of the class, or a "RuntimeException" when the host has no such class.
HostObject newException(const char* className) {
  HostObject e = host::PluginNewInstance(className);
  return e != nullptr ? e : host::PluginNewInstance("RuntimeException");
}

}  // namespace

void RaiseHostException(const char* className, HostString message, HostInteger errorNumber) {
  OwnedObject e(newException(className));
  if (e.get() == nullptr) return;
  host::REALSetPropValueString(e.get(), "Message", message);
  host::REALSetPropValueInteger(e.get(), "ErrorNumber", errorNumber);
  host::RuntimeRaiseException(e.get());
  e.reset();
}

void RaiseHostException(const char* className, const char* text) {
  OwnedString message(CString2RB(text, encoding::kUTF8));
  RaiseHostException(className, message.get(), 0);
  message.reset();
}

void RaiseOutOfBounds(const char* text) { RaiseHostException("OutOfBoundsException", text); }

namespace {

struct Translation {
  const char* base;
  const char* hostClass;
};

// The rows in order; the first that the exception's dynamic type matches wins.
Translation translationFor(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e))
    return {"Failed to allocate memory", "OutOfMemoryException"};
  if (dynamic_cast<const std::range_error*>(&e))
    return {"C++ reports range error", "OutOfBoundsException"};
  if (dynamic_cast<const std::out_of_range*>(&e))
    return {"C++ reports range error", "OutOfBoundsException"};
  if (dynamic_cast<const std::overflow_error*>(&e))
    return {"C++ reports overflow error", "OutOfBoundsException"};
  if (dynamic_cast<const std::underflow_error*>(&e))
    return {"C++ reports underflow error", "OutOfBoundsException"};
  if (dynamic_cast<const std::bad_cast*>(&e))
    return {"C++ Illegal Cast Exception", "IllegalCastException"};
  return {"C++ Exception", "RuntimeException"};
}

void raiseAs(const Translation& t, const char* text) {
  if (std::string_view(t.hostClass) == "OutOfBoundsException")
    RaiseOutOfBounds(text);
  else
    RaiseHostException(t.hostClass, text);
}

}  // namespace

void TranslateNativeException(const std::exception& e) {
  const Translation t = translationFor(e);
  const char* description = e.what();
  const bool described = description != nullptr && description[0] != '\0';
  std::string text;
  try {
    text.append(t.base);
    if (described) {
      text += ": ";
      text += description;
    } else {
      text += ".";
    }
  } catch (...) {
    // No memory for the composed text: raise with the base text alone.
    raiseAs(t, t.base);
    return;
  }
  raiseAs(t, text.c_str());
}

void RaiseUnnamedException() {
  if (traceEnabled) TraceMessage("Unnamed C++ Exception.");
  RaiseHostException("RuntimeException", "Sorry, but there was an unnamed C++ Exception.");
}

void ReportCurrentException() noexcept {
  if (ReportScope::active()) return;
  try {
    ReportScope scope;
    try {
      throw;
    } catch (const std::exception& e) {
      TranslateNativeException(e);
    } catch (...) {
      RaiseUnnamedException();
    }
  } catch (...) {
    // The host's services failed while the exception was reported; nothing
    // more can be told to the host, and nothing may unwind into it.
  }
}

}  // namespace cocoa
