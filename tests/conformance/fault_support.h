// Host faults for the black-box tests: a service withheld, answering nil or
// throwing, applied to a fresh session, and a look-up that sits between the
// module and the fake host. It records every exception the module raises
// (taking it at once, so that two raises in one call are both seen) and the
// message strings it hands over, and can let a service throw on its first
// call only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support.h"

namespace conformance {

enum class Mode { Withheld, Nil, Throws, ThrowsOnce };

struct Fault {
  Mode mode = Mode::Withheld;
  std::optional<fakehost::Service> service;  // none: every service (withheld only)
  fakehost::Throw kind = fakehost::Throw::None;
  std::string what;

  bool hits(fakehost::Service s) const { return !service || *service == s; }
};

// The services this module looks up, in the order the matrix names them:
// faults of any other service of the host cannot reach it.
const std::vector<fakehost::Service>& ModuleServices();

std::string Describe(const Fault& f);

// What the module should raise for an exception of `kind` with `what` as its
// text (empty: the exception's own description), by the translation rows.
struct Raised {
  std::string className;
  std::optional<std::string> message;  // none: raised with a nil "Message"
};
Raised Translated(fakehost::Throw kind, const std::string& what);

inline constexpr const char* kTooOften =
    "Constructor called too often. Object is already initialized.";

// One load of the module with one fault, started through the recording look-up.
class FaultSession {
 public:
  explicit FaultSession(const Fault& fault);
  ~FaultSession();
  void start(std::optional<double> version);

  Session& session() { return session_; }
  fakehost::Host& host() { return session_.host(); }
  const Fault& fault() const { return fault_; }

  // The exceptions raised since the last call, in order.
  std::vector<fakehost::PendingException> takeRaised();
  // Gives back the references that the module could not release because
  // the fault took the release service away: its references to the
  // exception objects it raised and to `alsoHeld`, or to the messages it set.
  void giveBack(const std::vector<void*>& alsoHeld = {});
  // Balanced, after giveBack(); never a bad release or a bad handle.
  void expectBalanced();

 private:
  Fault fault_;
  Session session_;
};

}  // namespace conformance
