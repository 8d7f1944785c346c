// Host exceptions raised by class name, and the translation of native
// exceptions into them. Raising never leaves the caller: the host service
// returns, and the caller returns its neutral value.
#pragma once

#include <cstdint>
#include <exception>

#include "host/records.h"

namespace cocoa {

void RaiseHostException(const char* className, HostString message, HostInteger errorNumber);
void RaiseHostException(const char* className, const char* text);
void RaiseOutOfBounds(const char* text);
void TranslateNativeException(const std::exception& e);
void RaiseUnnamedException();  // a native exception that is not a standard one

// True while this thread reports an exception. A failure inside that report
// (the host's services throwing again) is not reported in turn: the first
// report goes on with what it has, so the boundary cannot recurse. The flag
// is the reporting thread's own: a failure on another thread meanwhile is
// reported as usual. It is read only once a native exception was caught.
class ReportScope {
 public:
  ReportScope() noexcept { active_ = true; }
  ~ReportScope() { active_ = false; }
  ReportScope(const ReportScope&) = delete;
  ReportScope& operator=(const ReportScope&) = delete;
  static bool active() noexcept { return active_; }

 private:
  static constinit thread_local bool active_;
};

// Reports the exception in flight as a host exception and never throws,
// even when the host's own services throw while it is reported.
void ReportCurrentException() noexcept;

// Runs body and keeps every exception from leaving it: the wrapper of each
// function the host calls that reaches a host service.
template <class Body>
inline void Contain(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    ReportCurrentException();
  }
}

// Runs body and drops every exception: for start-up, which reports nothing
// to the host whatever happens.
template <class Body>
inline void ContainSilently(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace cocoa
