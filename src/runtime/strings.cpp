/*
 * Turns bytes in a stated encoding into host strings. CString2RB measures its text and passes it
 * to REALBuildUnicodeString, which turns away empty input, keeps exceptions in and lets a switch
 * on the encoding choose the path. UTF-16 is built as a host string and then converted to UTF-8;
 * UTF-32 on hosts before 2013.0 is rewritten as UTF-16 first and joins that path. Intermediate
 * host strings sit in OwnedString, so an exception on the way still unlocks them.
 */
#include "runtime/strings.h"

#include <cstring>

#include "host/services.h"
#include "host/startup.h"
#include "platform/platform.h"
#include "runtime/boundary.h"
#include "runtime/owned.h"
#include "runtime/trace.h"

namespace cocoa {

using namespace encoding;

// A size of zero or less allocates nothing and leaves get() null, so a caller must test get()
// before writing.
GlobalBlock::GlobalBlock(int64_t bytes) noexcept {
  if (bytes > 0) block_ = platform::GlobalAllocZeroed(static_cast<size_t>(bytes));
}

GlobalBlock::~GlobalBlock() { release(); }

// Clearing the pointer lets the destructor run after an explicit release without freeing the block
// twice.
void GlobalBlock::release() noexcept {
  if (block_ != nullptr) platform::GlobalRelease(block_);
  block_ = nullptr;
}

size_t Utf32ToUtf16(const uint32_t* in, size_t count, uint16_t* out) {
  size_t n = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(in);
  for (size_t i = 0; i < count; ++i) {
    uint32_t u;  // callers may hand unaligned text
    std::memcpy(&u, bytes + 4 * i, 4);
    if (u <= 0xFFFF) {
      if (u < 0xD800 || u > 0xDFFF) out[n++] = static_cast<uint16_t>(u);
    } else if (u <= 0x10FFFF) {
      // U+1F600 gives v = 0xF600: the upper bits 0x3D make 0xD83D, and the lower ten bits 0x200
      // make 0xDE00.
      const uint32_t v = u - 0x10000;
      out[n++] = static_cast<uint16_t>(0xD800 + (v >> 10));
      out[n++] = static_cast<uint16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out[n++] = 0xFFFD;
    }
  }
  // The zero is not counted in n, so callers that pass 2 * n bytes leave it out of the host
  // string.
  out[n] = 0;
  return n;
}

namespace {

bool anyByteAbove7F(const void* data, int64_t length) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (int64_t i = 0; i < length; ++i)
    if (p[i] > 0x7F) return true;
  return false;
}

// The length is at most 0x7FFFFFFF on every path that reaches the host.
int32_t hostLength(uint64_t length) { return static_cast<int32_t>(length); }

// A host string built from bytes and converted to UTF-8; the intermediate is released.
HostString convertedToUtf8(HostString made) {
  // Takes over the caller's reference. The explicit reset comes before converted is given up, so
  // if the unlock throws, the converted string is still owned and gets unlocked too.
  OwnedString intermediate(made);
  OwnedString converted(host::REALConvertString(intermediate.get(), kUTF8));
  intermediate.reset();
  return converted.release();
}

// Hosts from 2012.0 take the encoding while building; older ones need it set in a second step,
// which a null string skips.
HostString build(const void* data, int64_t length, TextEncoding enc) {
  if (hostVersion >= 2012.0) return host::REALBuildStringWithEncoding(data, hostLength(length), enc);
  OwnedString s(host::REALBuildString(data, hostLength(length)));
  if (s.get() != nullptr) host::REALSetStringEncoding(s.get(), enc);
  return s.release();
}

HostString buildUnicodeString(const void* data, int64_t length, TextEncoding enc) {
  // Beyond this limit the narrowing in hostLength would change the value.
  if (length > 0x7FFFFFFF) {
    if (traceEnabled) TraceMessage("Count too big for REALBuildUnicodeString.");
    return nullptr;
  }
  switch (enc) {
    case kMacRoman:
    case kISOLatin1:
    case kWindowsLatin1:
    case kNone:
      // Text with no byte above 0x7F is labelled ASCII; a single higher byte keeps the caller's
      // encoding.
      if (!anyByteAbove7F(data, length)) enc = kASCII;
      break;
    case kREALTextEncodingUTF16:
      return REALBuildUnicodeStringUTF16(data, static_cast<uint64_t>(length));
    case kASCII:
    case kUTF8:
      break;
    case kREALTextEncodingUTF32:
      if (hostVersion >= 2013.0)
        return convertedToUtf8(
            host::REALBuildStringWithEncoding(data, hostLength(length), kREALTextEncodingUTF32));
      return REALBuildUnicodeStringUTF32(data, length);
    default:
      // An unknown encoding is only traced: the string is still built with the value as given.
      if (traceEnabled) TraceMessage("Unknown encoding in REALBuildUnicodeString", enc);
      break;
  }
  return build(data, length, enc);
}

}  // namespace

// The length ends at the first zero byte, which is why wide encodings draw a trace: little-endian
// UTF-16 "A" is 41 00 and would count as one byte. The traces do not stop the build.
HostString CString2RB(const char* text, TextEncoding enc) {
  if (traceEnabled) {
    if (enc == kREALTextEncodingUTF16)
      TraceMessage("Error: kREALTextEncodingUTF16 not useful for CString2RB!");
    else if (enc == kREALTextEncodingUTF32)
      TraceMessage("Error: kREALTextEncodingUTF32 not useful for CString2RB!");
  }
  if (text == nullptr) return nullptr;
  const size_t length = std::strlen(text);
  if (traceEnabled && enc == kASCII && anyByteAbove7F(text, static_cast<int64_t>(length)))
    TraceMessage("Error: text is not ascii", text);
  return REALBuildUnicodeString(text, static_cast<int64_t>(length), enc);
}

HostString REALBuildUnicodeString(const void* data, int64_t length, TextEncoding enc) {
  if (data == nullptr || length <= 0) return nullptr;
  // The module's native failure boundary: exceptions thrown below, by the
  // module or by a host service, become host exceptions here.
  try {
    return buildUnicodeString(data, length, enc);
  } catch (const std::exception& e) {
    // When this thread is already reporting, the exception is dropped and the caller just gets
    // null.
    if (!ReportScope::active()) {
      ReportScope scope;
      ContainSilently([&e] { TranslateNativeException(e); });
    }
  } catch (...) {
    if (!ReportScope::active()) {
      ReportScope scope;
      ContainSilently([] { RaiseUnnamedException(); });
    }
  }
  return nullptr;
}

// The length is in bytes, not in 16-bit units.
HostString REALBuildUnicodeStringUTF16(const void* data, uint64_t length) {
  if (hostVersion >= 2012.0)
    return convertedToUtf8(
        host::REALBuildStringWithEncoding(data, hostLength(length), kREALTextEncodingUTF16));
  OwnedString intermediate(host::REALBuildString(data, hostLength(length)));
  if (intermediate.get() == nullptr) {
    if (traceEnabled) TraceMessage("Out of memory in REALBuildUnicodeStringUTF16.");
    return nullptr;
  }
  host::REALSetStringEncoding(intermediate.get(), kREALTextEncodingUTF16);
  // release() hands the reference on; keeping it here as well would unlock the string twice.
  return convertedToUtf8(intermediate.release());
}

HostString REALBuildUnicodeStringUTF32(const void* data, int64_t length) {
  // Trailing bytes that do not fill a code point are ignored: 10 bytes give 2.
  const int64_t count = length / 4;
  const auto* in = static_cast<const uint32_t*>(data);
  if (count < kLocalUtf32Limit) {
    // Sized for the worst case of 199 code points, each a surrogate pair, plus the zero: 399
    // units.
    uint16_t buffer[2 * (kLocalUtf32Limit - 1) + 1];
    const size_t n = Utf32ToUtf16(in, static_cast<size_t>(count), buffer);
    return REALBuildUnicodeStringUTF16(buffer, 2 * n);
  }
  // In bytes: two units per code point and the final zero, so 200 code points need 802.
  GlobalBlock block(4 * count + 2);
  if (block.get() == nullptr) {
    if (traceEnabled) TraceMessage("Out of memory in REALBuildUnicodeStringUTF32.");
    return nullptr;
  }
  auto* out = static_cast<uint16_t*>(block.get());
  const size_t n = Utf32ToUtf16(in, static_cast<size_t>(count), out);
  HostString s = REALBuildUnicodeStringUTF16(out, 2 * n);
  block.release();
  return s;
}

}  // namespace cocoa
