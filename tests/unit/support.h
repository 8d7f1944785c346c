// Shared fixture of the in-process tests: a fresh fake host and fresh module
// state per test, and a resolver that answers like the fake host but routes
// the string and instance services through recording shims, so that a test
// can see the exact arguments the module passes and act between calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fakehost/fake_host.h"
#include "fake_platform.h"

namespace unit {

using fakehost::Service;

// One call of a spied service, as the module made it.
struct SpyCall {
  Service service;
  const void* data = nullptr;    // bytes of a build; the string of a label, convert or unlock
  int64_t length = -1;           // byte count of a build
  uint32_t encoding = 0;         // of a build with encoding, a label or a convert
  std::string text;              // class name of PluginNewInstance
  const void* result = nullptr;  // what the host answered
  int blockReleasesBefore = 0;   // fake-platform block releases when the call came
};

// Answers like fakehost::Host::Lookup; the services below come back as shims
// that log and forward: PluginRegisterClass, REALBuildString,
// REALBuildStringWithEncoding, REALSetStringEncoding, REALConvertString,
// REALUnlockString, PluginNewInstance.
void* SpyLookup(const char* name);
const std::vector<SpyCall>& SpyLog();
std::vector<Service> SpiedServices();  // the services of SpyLog, in order
// Runs before each call of s is forwarded, with the 1-based number of that
// call; it may throw to make the host fail inside that call.
void OnCall(Service s, std::function<void(int)> action);
void ResetSpy();

class UnitTest : public ::testing::Test {
 protected:
  UnitTest();
  ~UnitTest() override;
  // No exception left pending, every host reference and platform block released.
  void TearDown() override;

  // Binds the module to the fake host as start-up leaves it, without start-up:
  // the version the module believes, and the resolver with an empty table.
  void Bind(double version, bool spy = true);
  void SetTrace(bool on);

  // The exception the module raised; fails the test when there is none.
  fakehost::PendingException TakePending();
  std::string Bytes(const void* string) const;  // of a live host string
  uint32_t Encoding(const void* string) const;
  void Release(const void* string);  // a string the module handed to the test

  fakehost::Host host;
};

// A stand-in host object: the host's object header and eight words of instance data.
struct FakeObject {
  alignas(8) uint8_t bytes[fakehost::kObjectHeaderSize + 8 * 8] = {};
  uintptr_t& word(int n) {  // host words
    return reinterpret_cast<uintptr_t*>(bytes + fakehost::kObjectHeaderSize)[n];
  }
  void* get() { return bytes; }
};

}  // namespace unit
