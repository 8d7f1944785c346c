// CString2RB and REALBuildUnicodeString over arbitrary bytes, lengths,
// encodings and host versions, with up to two host services withheld,
// answering nil or throwing. Per input: no sanitizer report, the result is
// nil or a live string as the encoding rules say, an exception is raised only
// when a service threw (and then of the class the translation gives), and
// every host reference the module took is released.
//
// Input: a 12-byte header, then the text.
//   0      bits 0-1 host era (none, 2011, 2012, 2013), bit 2 trace on,
//          bit 3 CString2RB (else REALBuildUnicodeString), bits 4-5 length
//          (whole text, a prefix, zero, negative), bit 6 null text
//   1      hundredths of the host version
//   2      encoding: index into kEncodings; 8 and above take bytes 3-6
//   3-6    that encoding code, little-endian
//   7-8    first fault, 9-10 second fault (see Fault)
//   11     prefix length or magnitude of the negative length
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "harness.h"
#include "runtime/strings.h"

namespace {

using fakehost::Service;
using fakehost::Throw;

constexpr uint32_t kEncodings[] = {0x0, 0x201, 0x500, 0xFFFF, 0x600, 0x08000100, 0x100, 0x0C000100};
constexpr uint32_t kUTF8 = 0x08000100;
constexpr uint32_t kUTF16 = 0x100;
constexpr uint32_t kUTF32 = 0x0C000100;

// The services on the way of a string build and of an exception report.
// REALUnlockString and REALUnlockObject are left alone: without them no
// release could balance.
constexpr Service kFaultable[] = {
    Service::REALBuildString,        Service::REALBuildStringWithEncoding,
    Service::REALSetStringEncoding,  Service::REALConvertString,
    Service::PluginNewInstance,      Service::REALSetPropValueString,
    Service::REALSetPropValueInteger, Service::RuntimeRaiseException,
};

// Byte a: bits 0-3 service (1-8; else no fault), bits 4-5 what it does:
// withheld, withheld for its first 1-4 look-ups, answers nil, throws.
// Byte b: bits 0-3 exception kind, bits 4-5 calls before the first throw,
// bit 6 a description text.
struct Fault {
  int service = -1;
  int mode = 0;
  Throw kind = Throw::None;
  uint8_t b = 0;

  static Fault read(fuzz::Reader& in) {
    const uint8_t a = in.byte(), b = in.byte();
    Fault f;
    const int s = (a & 0x0F) - 1;
    if (s < 0 || s >= static_cast<int>(std::size(kFaultable))) return f;
    f.service = s;
    f.mode = a >> 4 & 3;
    if (f.mode == 3) f.kind = static_cast<Throw>(1 + (b & 0x0F) % 10);
    f.b = b;
    return f;
  }

  void apply(fakehost::Host& host) const {
    if (service < 0) return;
    const Service s = kFaultable[service];
    switch (mode) {
      case 0: host.withhold(s); break;
      case 1: host.withhold(s, 1 + (b & 3)); break;
      case 2: host.answerNil(s); break;
      default: host.throwFrom(s, kind, b & 0x40 ? "fuzzed failure" : "", b >> 4 & 3); break;
    }
  }
};

// The host class a thrown kind is reported as.
const char* ClassFor(Throw kind) {
  switch (kind) {
    case Throw::BadAlloc:
    case Throw::BadArrayNewLength: return "OutOfMemoryException";
    case Throw::RangeError:
    case Throw::OutOfRange:
    case Throw::OverflowError:
    case Throw::UnderflowError: return "OutOfBoundsException";
    case Throw::BadCast: return "IllegalCastException";
    default: return "RuntimeException";
  }
}

bool EightBitFamily(uint32_t e) { return e == 0x0 || e == 0x201 || e == 0x500 || e == 0xFFFF; }

// Checks a build of `length` bytes at `data` when no service misbehaved.
void CheckCleanResult(fuzz::Session& s, void* result, const uint8_t* data, int64_t length,
                      uint32_t enc, double version) {
  const std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  if (enc == kUTF16 || (enc == kUTF32 && version >= 2013.0)) {
    // The host converts; what it makes of ill-formed text is its own business.
    if (result != nullptr) fuzz::Check(s.info(result).encoding == kUTF8, "converted not UTF-8");
    return;
  }
  if (enc == kUTF32) {
    const std::string want = fuzz::ReferenceUtf8(data, static_cast<size_t>(length / 4));
    if (result == nullptr) {
      fuzz::Check(want.empty(), "UTF-32 text gave nil");
      return;
    }
    fuzz::Check(s.info(result).encoding == kUTF8, "UTF-32 result not UTF-8");
    fuzz::Check(s.info(result).bytes == want, "UTF-32 result bytes",
                fuzz::Hex(s.info(result).bytes) + "/ want " + fuzz::Hex(want));
    return;
  }
  uint32_t label = enc;
  if (EightBitFamily(enc)) {
    bool high = false;
    for (unsigned char c : bytes) high = high || c > 0x7F;
    if (!high) label = 0x600;
  }
  fuzz::Check(result != nullptr, "build gave nil");
  const fakehost::StringInfo& got = s.info(result);
  fuzz::Check(got.bytes == bytes, "built bytes differ");
  fuzz::Check(got.labelled && got.encoding == label, "built label",
              std::to_string(got.encoding) + " want " + std::to_string(label));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::KeepLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const uint8_t flags = in.byte();
  const double version = fuzz::VersionOf(flags & 3, in.byte());
  const uint8_t encIndex = in.byte();
  const uint32_t otherCode = in.u32();
  const uint32_t enc = encIndex < std::size(kEncodings) ? kEncodings[encIndex] : otherCode;
  const Fault faults[2] = {Fault::read(in), Fault::read(in)};
  const uint8_t lengthByte = in.byte();
  const bool cstring = flags & 0x08, nullText = flags & 0x40;

  // The text lives in its own allocation so that a read past it is reported.
  const std::string payload(reinterpret_cast<const char*>(in.rest()), in.restSize());
  const uint8_t* text = nullText ? nullptr : reinterpret_cast<const uint8_t*>(payload.c_str());
  int64_t length = 0;
  if (cstring) {
    length = text == nullptr ? 0 : static_cast<int64_t>(std::strlen(payload.c_str()));
  } else {
    switch (flags >> 4 & 3) {
      case 0: length = static_cast<int64_t>(payload.size()); break;
      case 1: length = payload.empty() ? 0 : lengthByte % payload.size() + 1; break;
      case 2: length = 0; break;
      default: length = lengthByte == 0xFF ? INT64_MIN : -int64_t{lengthByte} - 1; break;
    }
  }

  fuzz::Session s(version, flags & 0x04);
  std::set<std::string> classes;
  bool anyFault = false;
  for (const Fault& f : faults) {
    f.apply(s.host);
    anyFault = anyFault || f.service >= 0;
    if (f.kind != Throw::None) classes.insert(ClassFor(f.kind));
  }
  // Without the requested class (PluginNewInstance missing or nil at first),
  // the report falls back to "RuntimeException".
  std::set<std::string> raisable = classes;
  for (const Fault& f : faults)
    if (f.service >= 0 && kFaultable[f.service] == Service::PluginNewInstance)
      raisable.insert("RuntimeException");

  void* result = nullptr;
  try {
    const auto* t = reinterpret_cast<const char*>(text);
    result = cstring ? cocoa::CString2RB(t, enc) : cocoa::REALBuildUnicodeString(t, length, enc);
  } catch (...) {
    fuzz::Fail("exception escaped the string layer");
  }

  if (text == nullptr || length <= 0) {
    fuzz::Check(result == nullptr, "nil text or no length gave a string");
    fuzz::Check(s.host.calls().empty(), "nil text or no length reached the host");
  } else if (classes.empty()) {
    fuzz::Check(!s.host.hasPending() && s.host.raisedCount() == 0, "raised without a failure");
    if (!anyFault) CheckCleanResult(s, result, text, length, enc, version);
  } else if (s.host.raisedCount() > 0) {
    fuzz::Check(result == nullptr, "a string came back together with an exception");
    fuzz::Check(s.host.raisedCount() == 1, "more than one exception raised");
    const auto pending = s.host.takePending();
    fuzz::Check(pending.has_value(), "raised exception not pending");
    fuzz::Check(raisable.count(pending->className) == 1, "exception class", pending->className);
    fuzz::Check(!pending->hasErrorNumber || pending->errorNumber == 0, "ErrorNumber not 0");
  }
  s.finish(result);
  return 0;
}
