// Holders of one host reference that the runtime layer obtained: released
// explicitly on the normal path (so a failing release reaches the boundary),
// and by the destructor, silently, while an exception passes through.
#pragma once

#include <utility>

#include "host/records.h"
#include "host/services.h"
#include "runtime/boundary.h"

namespace cocoa {

template <class Handle, void (*Release)(Handle)>
class Owned {
 public:
  explicit Owned(Handle h) : h_(h) {}
  ~Owned() { ContainSilently([this] { reset(); }); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Handle get() const { return h_; }
  Handle release() { return std::exchange(h_, nullptr); }
  void reset() {
    if (Handle h = std::exchange(h_, nullptr)) Release(h);
  }

 private:
  Handle h_;
};

using OwnedString = Owned<HostString, host::REALUnlockString>;
using OwnedObject = Owned<HostObject, host::REALUnlockObject>;

}  // namespace cocoa
