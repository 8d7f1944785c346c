// The fake host: its state, the fifteen C-ABI services, text conversion
// (iconv natively, the Win32 code-page API on Windows) and the accounting of
// every handle it hands out.
#include "fake_host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace fakehost {

namespace {

// ServiceName indexes this table with the numeric value of a Service, and ServiceByName casts a
// found index back, so the order here must follow the enumerators.
constexpr const char* kServiceNames[kServiceCount] = {
    "PluginRegisterClass",
    "REALBuildString",
    "REALBuildStringWithEncoding",
    "REALSetStringEncoding",
    "REALConvertString",
    "REALUnlockString",
    "REALLockObject",
    "REALUnlockObject",
    "PluginNewInstance",
    "REALSetPropValueString",
    "REALSetPropValueInteger",
    "RuntimeRaiseException",
    "RuntimeArrayCreateSingleDimBoundedArray",
    "REALGetRBVersion",
    "RegisterPluginVersion",
};

// These classes need no registration: createObject gives them no class chain and no instance data,
// and the setters accept one fixed property name each for them.
constexpr const char* kExceptionClasses[] = {
    "RuntimeException",     "UnsupportedOperationException", "OutOfMemoryException",
    "OutOfBoundsException", "IllegalCastException",
};

// createObject adds this to the data size when it allocates, and releaseObject adds it again when
// it buries the block, so both must use the same constant.
constexpr size_t kHeaderSize = 48;
constexpr size_t kStandInDataSize = 64;  // an unregistered superclass such as NSPanelQVX
constexpr size_t kHandleBlockSize = 16;  // strings and arrays: a tagged block for identity
constexpr size_t kQuarantine = 1024;     // freed blocks kept back so addresses are not reused
// Validate reports a larger size as a problem, but the class is still registered, so createObject
// also clamps each class to this limit before it adds up the offsets.
constexpr size_t kMaxDataSize = size_t{1} << 24;
// Tables with more entries than this are reported and not walked, neither by the checks at
// registration nor by FindProperty.
constexpr int64_t kMaxTableCount = 100000;

// The width is a minimum, padded with zeros: 0x100 gives 0x00000100, while a longer value keeps
// all its digits. The buffer holds the prefix and the 16 digits of a full 64-bit value.
std::string Hex(uint64_t v, int width = 8) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%0*llX", width, static_cast<unsigned long long>(v));
  return buf;
}

std::string Ptr(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

// Shows at most 40 source bytes in quotes. Quotes, backslashes and bytes outside printable ASCII
// are escaped, so the letter a followed by a line feed appears as "a\x0A" and a log entry stays on
// one line.
std::string Preview(const std::string& bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size() && i < 40; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    }
  }
  return out + (bytes.size() > 40 ? "...\"" : "\"");
}

// Compares byte by byte after a length check. The casts to unsigned char matter because tolower is
// undefined for negative values other than EOF.
bool SameNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool IsExceptionClass(const std::string& name) {
  for (const char* c : kExceptionClasses)
    if (name == c) return true;
  return false;
}

// --- Exceptions thrown on request -------------------------------------------

template <class Base>
struct Texted : Base {
  // The text is kept in the exception object because std::bad_alloc and std::bad_cast have no
  // standard constructor that takes one; the pointer from what() lives as long as the exception.
  explicit Texted(std::string t) : text(std::move(t)) {}
  const char* what() const noexcept override { return text.c_str(); }
  std::string text;
};

// Without a text the plain standard type is thrown, with the library's own what(). With one, the
// derived Texted type is thrown, which a handler for Base still catches.
template <class Base>
[[noreturn]] void ThrowTextless(const std::string& what) {
  if (what.empty()) throw Base();
  throw Texted<Base>(what);
}

// The cases need no break, since each one throws. Only None, or a value outside the enumeration,
// reaches the logic_error at the end.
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
    // An int is not derived from std::exception, so only a handler for int or a catch-all receives
    // it.
    case Throw::NonStandard: throw 42;
    case Throw::None: break;
  }
  throw std::logic_error("ThrowKind without a kind");
}

// --- Text conversion ---------------------------------------------------------
// Both directions go through code points: decode the source into scalar
// values (invalid input becomes U+FFFD), then encode them into the target.

constexpr char32_t kReplacement = 0xFFFD;

// Convert asks this for both encodings first. The default branches of the encoding tables below
// rely on it, since they answer something for unknown codes too.
bool Known(uint32_t e) {
  switch (e) {
    case enc::kUTF8: case enc::kUTF16: case enc::kUTF32: case enc::kASCII:
    case enc::kMacRoman: case enc::kISOLatin1: case enc::kWindowsLatin1:
      return true;
    default:
      return false;
  }
}

#ifdef _WIN32

// Decode and Encode treat UTF-16, UTF-32 and ASCII themselves, so they come here only for the four
// encodings named in the cases.
UINT CodePage(uint32_t e) {
  switch (e) {
    case enc::kUTF8: return 65001;
    case enc::kMacRoman: return 10000;
    case enc::kISOLatin1: return 28591;
    case enc::kWindowsLatin1: return 1252;
    default: return 20127;
  }
}

// Joins surrogate pairs into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600.
std::u32string FromUtf16(const uint16_t* u, size_t n) {
  std::u32string out;
  for (size_t i = 0; i < n; ++i) {
    uint16_t a = u[i];
    // The test of i + 1 against n must precede the reads of the next unit, which does not exist
    // when a high surrogate ends the input.
    if (a >= 0xD800 && a < 0xDC00 && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
      out += static_cast<char32_t>(0x10000 + ((a - 0xD800) << 10) + (u[i + 1] - 0xDC00));
      ++i;
    } else {
      // An unpaired surrogate costs one unit only, so the unit after it is still examined on its
      // own.
      out += (a >= 0xD800 && a < 0xE000) ? kReplacement : static_cast<char32_t>(a);
    }
  }
  return out;
}

// The reverse of FromUtf16: 0x1F600 less 0x10000 is 0xF600, whose upper bits give D83D and whose
// low ten bits give DE00. It expects valid code points, which Decode guarantees by replacing all
// others.
std::u16string ToUtf16(const std::u32string& cps) {
  std::u16string out;
  for (char32_t c : cps) {
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::u32string Decode(const std::string& in, uint32_t from) {
  std::u32string out;
  if (from == enc::kUTF16) {
    // The division drops an odd last byte, and memcpy avoids reading 16-bit units through a char
    // pointer of unknown alignment.
    std::vector<uint16_t> units(in.size() / 2);
    std::memcpy(units.data(), in.data(), units.size() * 2);
    out = FromUtf16(units.data(), units.size());
    // The leftover byte still leaves a trace: five bytes of input give two units and then one
    // U+FFFD.
    if (in.size() % 2) out += kReplacement;
  } else if (from == enc::kUTF32) {
    for (size_t i = 0; i + 4 <= in.size(); i += 4) {
      uint32_t c;
      std::memcpy(&c, in.data() + i, 4);
      // Surrogate values and anything above 0x10FFFF are not scalar values and would break the
      // arithmetic in ToUtf16.
      bool ok = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
      out += ok ? static_cast<char32_t>(c) : kReplacement;
    }
    if (in.size() % 4) out += kReplacement;
  } else if (from == enc::kASCII) {
    for (unsigned char c : in) out += c < 0x80 ? static_cast<char32_t>(c) : kReplacement;
  } else {
    UINT cp = CodePage(from);
    // The first call only measures and the second fills the buffer. Passing an explicit length
    // keeps embedded zero bytes and adds no terminator to the count.
    int n = MultiByteToWideChar(cp, 0, in.data(), static_cast<int>(in.size()), nullptr, 0);
    // If the code page cannot be used, the answer is one U+FFFD for each input byte instead of an
    // empty result.
    if (n <= 0) return std::u32string(in.size(), kReplacement);
    std::vector<wchar_t> w(static_cast<size_t>(n));
    MultiByteToWideChar(cp, 0, in.data(), static_cast<int>(in.size()), w.data(), n);
    out = FromUtf16(reinterpret_cast<const uint16_t*>(w.data()), w.size());
  }
  return out;
}

// Units are copied out in the machine's byte order, which is little-endian on Windows. Code points
// that ASCII or a code page lacks turn into question marks.
std::string Encode(const std::u32string& cps, uint32_t to) {
  std::string out;
  if (to == enc::kUTF16) {
    std::u16string u = ToUtf16(cps);
    out.assign(reinterpret_cast<const char*>(u.data()), u.size() * 2);
  } else if (to == enc::kUTF32) {
    out.assign(reinterpret_cast<const char*>(cps.data()), cps.size() * 4);
  } else if (to == enc::kASCII) {
    for (char32_t c : cps) out += c < 0x80 ? static_cast<char>(c) : '?';
  } else {
    std::u16string u = ToUtf16(cps);
    auto* w = reinterpret_cast<const wchar_t*>(u.data());
    int wn = static_cast<int>(u.size());
    UINT cp = CodePage(to);
    // For UTF-8 the API rejects both this flag and a default character, so neither is passed. For
    // the other pages the flag stops Windows from substituting a look-alike character where no
    // exact one exists.
    DWORD flags = cp == 65001 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* dflt = cp == 65001 ? nullptr : "?";
    int n = WideCharToMultiByte(cp, flags, w, wn, nullptr, 0, dflt, nullptr);
    if (n <= 0) return std::string(cps.size(), '?');
    out.resize(static_cast<size_t>(n));
    WideCharToMultiByte(cp, flags, w, wn, out.data(), n, dflt, nullptr);
  }
  return out;
}

#else  // iconv

// The names with an explicit LE matter: plain UTF-16 or UTF-32 would leave the byte order to iconv
// and could add a byte order mark to the output.
const char* IconvName(uint32_t e) {
  switch (e) {
    case enc::kUTF8: return "UTF-8";
    case enc::kUTF16: return "UTF-16LE";
    case enc::kUTF32: return "UTF-32LE";
    case enc::kASCII: return "ASCII";
    case enc::kMacRoman: return "MACINTOSH";
    case enc::kISOLatin1: return "ISO-8859-1";
    default: return "CP1252";
  }
}

// The number of bytes RunIconv steps over after invalid input, so that decoding of two-byte and
// four-byte encodings stays aligned on unit boundaries.
size_t UnitSize(uint32_t e) { return e == enc::kUTF16 ? 2 : e == enc::kUTF32 ? 4 : 1; }

// Runs iconv over the whole input; `onError` handles an unconvertible unit of
// `unit` bytes (or an incomplete tail) and answers how many bytes to skip.
template <class OnError>
std::string RunIconv(const char* to, const char* from, const std::string& in, size_t unit,
                     OnError onError) {
  // The output buffer is drained into the string on each pass, so input of any length is handled.
  // With a unit of 1 and UTF-8 input, an invalid byte between a and b gives a, the onError text,
  // then b.
  iconv_t cd = iconv_open(to, from);
  // iconv_open signals failure with -1 cast to its handle type, not with a null pointer.
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  std::string out;
  // iconv takes a non-const pointer for its input but only reads through it.
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buf[4096];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    // errno is saved at once, because the append below may allocate and change it.
    int err = errno;
    out.append(buf, static_cast<size_t>(dst - buf));
    // E2BIG only says that buf is full. What was converted has just been appended, src and left
    // have advanced, and the next pass goes on from there.
    if (r != static_cast<size_t>(-1) || err == E2BIG) continue;
    // EINVAL means that the input ends inside a character, so the whole tail is skipped as one
    // error. Any other failure skips one unit, or what is left if that is shorter.
    size_t skip = err == EINVAL ? left : std::min(unit, left);
    onError(out);
    src += skip;
    left -= skip;
    // Puts the converter back into its initial state, so that the skipped bytes do not influence
    // what follows.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

// Goes through little-endian UTF-32 bytes that are then copied straight into char32_t values,
// which needs a little-endian machine. The replacement is appended in the same four-byte form.
std::u32string Decode(const std::string& in, uint32_t from) {
  std::string raw = RunIconv("UTF-32LE", IconvName(from), in, UnitSize(from), [](std::string& o) {
    char32_t r = kReplacement;
    o.append(reinterpret_cast<const char*>(&r), 4);
  });
  std::u32string out(raw.size() / 4, U'\0');
  std::memcpy(out.data(), raw.data(), out.size() * 4);
  return out;
}

std::string Encode(const std::u32string& cps, uint32_t to) {
  std::string raw(reinterpret_cast<const char*>(cps.data()), cps.size() * 4);
  // First finds how the target writes U+FFFD: three bytes in UTF-8, but a question mark where
  // iconv refuses it, as in ASCII. The second run uses that for each code point it cannot convert.
  // The explicit length of 4 is needed because the literal contains zero bytes.
  std::string fffd = RunIconv(IconvName(to), "UTF-32LE", std::string("\xFD\xFF\0\0", 4), 4,
                              [](std::string& o) { o += '?'; });
  return RunIconv(IconvName(to), "UTF-32LE", raw, 4, [&](std::string& o) { o += fffd; });
}

#endif

// Converts bytes between two encodings of the list; nullopt for other codes.
std::optional<std::string> Convert(const std::string& in, bool labelled, uint32_t from,
                                   uint32_t to) {
  // Strings from REALBuildString carry no label, and their bytes are read as UTF-8.
  if (!labelled || from == enc::kNone) from = enc::kUTF8;
  // This comes before the test for empty input, so an unknown code gives nullopt even for an empty
  // string, while an empty string between known encodings succeeds.
  if (!Known(from) || !Known(to)) return std::nullopt;
  if (in.empty()) return std::string();
  return Encode(Decode(in, from), to);
}

// --- Host state ----------------------------------------------------------------

struct Control {
  int withheld = 0;  // -1: always; N > 0: the next N look-ups
  bool nil = false;
  Throw kind = Throw::None;
  std::string what;
  // How many calls go through before the service starts to throw; normalCalls counts those that
  // have. Both matter only while kind is not None.
  int throwAfter = 0;
  int normalCalls = 0;
};

// What the host knows about one live object. chain and offsets run in parallel, and both are empty
// for exception classes. Each non-nil entry in strings owns one reference to that string, which is
// given up when the value is replaced or the object ends.
struct ObjRec {
  ObjectInfo info;
  std::vector<const RawClass*> chain;  // registered classes, base first
  std::vector<size_t> offsets;         // where each chain entry's data starts
  std::map<std::string, void*> strings;    // string properties; nil allowed
  std::map<std::string, int64_t> integers;  // integer properties
};

std::vector<Host*> g_hosts;  // constructed and not yet destroyed; the last is current

// One lock over every host and all their state, so that the module may be
// called from several threads at once, as a host with preemptive threads
// does. It is recursive: a service that runs the module's constructors or
// destructors may be called back from them on the same thread.
std::recursive_mutex g_mutex;
// Holds g_mutex for a scope. Services throw on request while they hold it, so the release has to
// happen in a destructor during unwinding. Copying is deleted because a copy would unlock a second
// time.
struct Lock {
  Lock() { g_mutex.lock(); }
  ~Lock() { g_mutex.unlock(); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};

}  // namespace

// All the data behind a Host. A handle is live exactly while it is a key in strings, arrays or
// objects, and the memory behind it is never consulted for that. The methods here take no lock
// themselves: the public Host methods and the services take it before they call in.
struct Host::State {
  double version = 2024.01;
  Control controls[kServiceCount];
  // The byte that both property setters return once a value has been stored; refusals return 0
  // whatever this is.
  uint8_t setterAnswer = 1;
  // Class names for which the PluginNewInstance service answers nil. Host::createObject does not
  // consult the set.
  std::set<std::string> removed;

  std::vector<std::string> lookups;
  std::vector<Call> calls;
  int counts[kServiceCount] = {};

  bool versionReported = false;
  int32_t reportedVersion = 0;
  std::vector<Registration> registrations;
  std::vector<std::string> superNames;  // parallel to registrations

  // Entries of an unordered_map stay where they are when the table grows, so pointers and
  // references to them hold until that entry is erased. Iterators do not survive growth.
  std::unordered_map<const void*, StringInfo> strings;
  std::unordered_map<const void*, ArrayInfo> arrays;
  std::unordered_map<const void*, ObjRec> objects;
  // Blocks wait here in the order they were released, and dead holds the same addresses for quick
  // look-up. bury updates both together.
  std::deque<void*> quarantine;
  std::unordered_set<const void*> dead;
  int badReleases = 0;
  int serials = 0;  // handles made so far
  int badHandles = 0;

  // The exception that was raised last and not yet taken. It holds one reference of its own to the
  // object.
  void* pending = nullptr;
  int raised = 0;

  Control& control(Service s) { return controls[static_cast<int>(s)]; }

  // The memory is zeroed, so instance data starts out as zeros before the constructors run. It
  // throws when memory runs out and never returns null.
  void* allocate(size_t size) {
    void* p = std::calloc(1, size);
    if (!p) throw std::bad_alloc();
    // An address that is in use again must not be described as a freed handle.
    dead.erase(p);
    return p;
  }

  // Overwrites the released block, so that a stale pointer reads a fixed pattern and not the old
  // contents, and delays the real free. The size must be the one passed to allocate, or the fill
  // misses part of the block or runs past it.
  void bury(void* p, size_t size) {
    std::memset(p, 0xDD, size);
    dead.insert(p);
    quarantine.push_back(p);
    // The 1025th block pushes out the oldest, whose address leaves dead before the memory is
    // freed, because calloc may then hand it out again.
    if (quarantine.size() > kQuarantine) {
      dead.erase(quarantine.front());
      std::free(quarantine.front());
      quarantine.pop_front();
    }
  }

  // Used to build log text before a service checks its arguments. It accepts any pointer and looks
  // it up without reading through it, and it leaves badHandles alone, so logging does not alter
  // the accounting.
  std::string describe(const void* h) const {
    if (!h) return "nil";
    if (auto it = strings.find(h); it != strings.end())
      return "string " + Preview(it->second.bytes) + " refs=" + std::to_string(it->second.refs);
    if (auto it = objects.find(h); it != objects.end())
      return "object " + it->second.info.className + " refs=" +
             std::to_string(it->second.info.refs);
    if (auto it = arrays.find(h); it != arrays.end())
      return "array refs=" + std::to_string(it->second.refs);
    return dead.count(h) ? "freed handle " + Ptr(h) : "unknown handle " + Ptr(h);
  }

  // Nil gives null without a complaint, as many calls allow it. Any other pointer that is not a
  // live string adds to badHandles, so call this once per use and not merely to look.
  StringInfo* liveString(const void* h) {
    auto it = strings.find(h);
    if (it != strings.end()) return &it->second;
    if (h) ++badHandles;
    return nullptr;
  }

  ObjRec* liveObject(const void* h) {
    auto it = objects.find(h);
    if (it != objects.end()) return &it->second;
    if (h) ++badHandles;
    return nullptr;
  }

  // The new string starts with one reference, which belongs to the caller. The serial comes from a
  // counter shared with arrays and objects, so it is unique among all handles.
  void* newString(std::string bytes, bool labelled, uint32_t encoding) {
    void* h = allocate(kHandleBlockSize);
    std::memcpy(h, "FHSTRNG", 8);
    strings[h] = StringInfo{std::move(bytes), labelled, encoding, 1, ++serials};
    return h;
  }

  // A release of something that is not a live string, such as a second release after the last one,
  // counts in badReleases and changes nothing else. Nil is ignored.
  void releaseString(void* h) {
    auto it = strings.find(h);
    if (it == strings.end()) {
      if (h) ++badReleases;
      return;
    }
    // The entry is erased before the block is buried, so an address is never both live and in
    // quarantine.
    if (--it->second.refs > 0) return;
    strings.erase(it);
    bury(h, kHandleBlockSize);
  }

  // Only the type and the upper bound are recorded; there is no storage for elements. The caller
  // owns the first reference.
  void* newArray(int32_t type, int64_t upperBound) {
    void* h = allocate(kHandleBlockSize);
    std::memcpy(h, "FHARRAY", 8);
    arrays[h] = ArrayInfo{type, upperBound, 1, ++serials};
    return h;
  }

  // Follows the same rules as releaseString, but looks only among the arrays.
  void releaseArray(void* h) {
    auto it = arrays.find(h);
    if (it == arrays.end()) {
      if (h) ++badReleases;
      return;
    }
    if (--it->second.refs > 0) return;
    arrays.erase(it);
    bury(h, kHandleBlockSize);
  }

  // Compares case-sensitively and returns the first match, so of two classes registered under one
  // name the earlier stays in use.
  const RawClass* findClass(const std::string& name) const {
    for (const Registration& r : registrations)
      if (r.record && r.name == name) return r.record;
    return nullptr;
  }

  void* createObject(const std::string& className);
  void releaseObject(void* h);
  void registerClass(const RawClass* record);
  uint8_t setString(void* obj, const char* prop, void* str);
  uint8_t setInteger(void* obj, const char* prop, int64_t value);
  void raise(void* obj);
};

// --- Objects -------------------------------------------------------------------

void* Host::State::createObject(const std::string& className) {
  // Returns nil for a class that is neither registered nor one of the exception classes. Otherwise
  // it lays out the data, makes the handle live with one reference, and then runs the
  // constructors.
  ObjRec rec;
  rec.info.className = className;
  rec.info.isException = IsExceptionClass(className);
  if (!rec.info.isException) {
    const RawClass* c = findClass(className);
    if (!c) return nullptr;
    size_t standIn = 0;
    // Climbs from the class to its superclasses. The limit of 64 and the search for a class
    // already seen end the walk when the records form a cycle.
    while (c && rec.chain.size() < 64 &&
           std::find(rec.chain.begin(), rec.chain.end(), c) == rec.chain.end()) {
      rec.chain.push_back(c);
      if (!c->superName) break;
      const RawClass* parent = findClass(c->superName);
      // A superclass that nobody registered has no known size, so room is reserved for it in front
      // of all other data, and the walk ends because c becomes null.
      if (!parent) standIn = kStandInDataSize;
      c = parent;
    }
    std::reverse(rec.chain.begin(), rec.chain.end());
    // With an unregistered superclass, a base of 16 bytes and a derived class of 8, the offsets
    // are 64 and 80 and the data size is 88.
    size_t offset = standIn;
    for (const RawClass* k : rec.chain) {
      rec.offsets.push_back(offset);
      offset += static_cast<size_t>(std::min<fakehost::Word>(k->dataSize, kMaxDataSize));
    }
    rec.info.dataSize = offset;
  }
  void* h = allocate(kHeaderSize + rec.info.dataSize);
  std::memcpy(h, "FHOBJCT", 8);
  rec.info.refs = 1;
  rec.info.serial = ++serials;
  // A copy, because rec is moved away below and a constructor may call back into the host and
  // change the object table.
  std::vector<const RawClass*> chain = rec.chain;
  // The object must be in the table before the constructors run, or a service they call with this
  // handle would count it as bad.
  objects[h] = std::move(rec);
  for (const RawClass* k : chain)  // base first
    if (k->constructor) reinterpret_cast<void (*)(void*)>(k->constructor)(h);
  return h;
}

void Host::State::releaseObject(void* h) {
  auto it = objects.find(h);
  // While the destructors run, the object is still in the table with a count of 0. A release from
  // inside one of them therefore counts as bad and does not start the destruction again.
  if (it == objects.end() || it->second.info.refs <= 0) {
    if (h) ++badReleases;
    return;
  }
  if (--it->second.info.refs > 0) return;
  // Copied for the same reason as in createObject: a destructor may create objects, which can
  // rehash the table and invalidate the iterator.
  std::vector<const RawClass*> chain = it->second.chain;
  for (auto k = chain.rbegin(); k != chain.rend(); ++k)  // most derived first
    if ((*k)->destructor) reinterpret_cast<void (*)(void*)>((*k)->destructor)(h);
  it = objects.find(h);  // the destructors may have called the host
  // The property values are collected before the record is erased, since the map that holds them
  // goes with it. Each gives up the one reference that setString took.
  std::vector<void*> held;
  for (auto& [name, s] : it->second.strings)
    if (s) held.push_back(s);
  size_t size = kHeaderSize + it->second.info.dataSize;
  objects.erase(it);
  for (void* s : held) releaseString(s);
  bury(h, size);
}

namespace {

// A property record of the object's classes by name (most derived first).
const RawProperty* FindProperty(const ObjRec& rec, const std::string& name, size_t* offset) {
  // Runs from the last entry to the first, so a property of a derived class hides one of the same
  // name in its base. Names are case-sensitive. The offset is written only when a property is
  // found, and is the start of the declaring class's data.
  for (size_t i = rec.chain.size(); i-- > 0;) {
    const RawClass* c = rec.chain[i];
    // Validate reports such tables but the class stays registered, so they have to be skipped here
    // before anything reads them.
    if (!c->properties || c->propertyCount <= 0 || c->propertyCount > kMaxTableCount) continue;
    for (int64_t p = 0; p < c->propertyCount; ++p) {
      const RawProperty& prop = c->properties[p];
      if (prop.name && name == prop.name) {
        *offset = rec.offsets[i];
        return &prop;
      }
    }
  }
  return nullptr;
}

// The type name comes from the module's declaration and is compared without regard to case. A nil
// type is no integer type.
bool IsIntegerType(const char* type) {
  if (!type) return false;
  std::string t = type;
  for (const char* n : {"integer", "int8", "int16", "int32", "int64", "uint8", "uint16",
                        "uint32", "uint64", "color", "ptr"})
    if (SameNoCase(t, n)) return true;
  return false;
}

}  // namespace

uint8_t Host::State::setString(void* obj, const char* prop, void* str) {
  ObjRec* rec = liveObject(obj);
  // The object is checked first, and a bad one ends the call before the string is looked at. A nil
  // string is accepted and clears the property.
  if (!rec || !prop || (str && !liveString(str))) return 0;
  std::string name = prop;
  size_t offset = 0;
  if (rec->info.isException) {
    if (name != "Message") return 0;
  } else {
    const RawProperty* p = FindProperty(*rec, name, &offset);
    if (!p || !p->type || !SameNoCase(p->type, "string")) return 0;
  }
  // The new value gets its reference before the old one is released. If the same string is
  // assigned again with a count of 2, it goes to 3 and back to 2; in the other order a string held
  // only by this property would be freed in between.
  if (str) ++strings[str].refs;
  void* old = rec->strings.count(name) ? rec->strings[name] : nullptr;
  rec->strings[name] = str;
  if (old) releaseString(old);
  return setterAnswer;
}

uint8_t Host::State::setInteger(void* obj, const char* prop, int64_t value) {
  ObjRec* rec = liveObject(obj);
  if (!rec || !prop) return 0;
  std::string name = prop;
  if (rec->info.isException) {
    if (name != "ErrorNumber") return 0;
  } else {
    size_t offset = 0;
    const RawProperty* p = FindProperty(*rec, name, &offset);
    if (!p || !IsIntegerType(p->type)) return 0;
    // A property the host stores itself lives in the instance data.
    bool direct = p->getter == kAllOnes && p->setter == kAllOnes;
    // The parameter is taken as a byte position within the declaring class's data: with offset 64
    // and parameter 8 the value goes to byte 72.
    size_t at = offset + static_cast<size_t>(p->parameter);
    const intptr_t word = static_cast<intptr_t>(value);
    // Only a word that fits entirely within the object's data is written: 72 + 8 = 80 passes for a
    // data size of 88. A property with accessors of its own leaves the data untouched.
    if (direct && p->parameter >= 0 && at + sizeof word <= rec->info.dataSize)
      std::memcpy(Host::instanceData(obj) + at, &word, sizeof word);
  }
  // Recorded whether or not the instance data was written; takePending reads ErrorNumber from
  // here.
  rec->integers[name] = value;
  return setterAnswer;
}

void Host::State::raise(void* obj) {
  // Counts each raise that gets this far, even with nil or an unknown handle, which leave the
  // pending exception as it was.
  ++raised;
  if (!obj || !liveObject(obj)) return;
  // Takes the new reference before the old exception loses its own, so raising the pending object
  // again does not destroy it. A different object replaces the earlier one.
  ++objects[obj].info.refs;
  void* old = pending;
  pending = obj;
  if (old) releaseObject(old);
}

// --- Registry --------------------------------------------------------------------

namespace {

// Checks a table's pointer and count; answers whether its entries can be read.
bool CheckTable(const void* table, int64_t count, const char* what,
                std::vector<std::string>& problems) {
  if (count < 0) {
    problems.push_back(std::string(what) + " count " + std::to_string(count) + " is negative");
    return false;
  }
  if (count > kMaxTableCount) {
    problems.push_back(std::string(what) + " count " + std::to_string(count) +
                       " is implausibly large");
    return false;
  }
  if (count > 0 && !table) {
    problems.push_back(std::string(what) + " count " + std::to_string(count) +
                       " with a nil table");
    return false;
  }
  // A count of zero is no problem, whatever the pointer, but it answers false because there is
  // nothing to read.
  return count > 0;
}

// Goes through the whole table and notes each problem with its index, so that one registration
// shows all of them together.
void CheckMethods(const RawMethod* m, int64_t n, const char* what,
                  std::vector<std::string>& problems) {
  if (!CheckTable(m, n, what, problems)) return;
  for (int64_t i = 0; i < n; ++i) {
    std::string at = std::string(what) + " " + std::to_string(i);
    if (!m[i].function) problems.push_back(at + " has no function");
    if (!m[i].declaration)
      problems.push_back(at + " has no declaration");
    else if (!*m[i].declaration)
      problems.push_back(at + " has an empty declaration");
  }
}

void CheckProperties(const RawProperty* p, int64_t n, const char* what,
                     std::vector<std::string>& problems) {
  if (!CheckTable(p, n, what, problems)) return;
  for (int64_t i = 0; i < n; ++i) {
    std::string at = std::string(what) + " " + std::to_string(i);
    if (!p[i].name) problems.push_back(at + " has no name");
    if (!p[i].type) problems.push_back(at + " has no type");
    // The answer is ignored on purpose of the check's scope: only the attribute table's pointer
    // and count are examined, not its entries.
    if (p[i].attributeCount != 0)
      CheckTable(p[i].attributes, p[i].attributeCount, (at + " attribute").c_str(), problems);
  }
}

// A template because events and constants have different record types, of which only the
// declaration member is needed here.
template <class Rec>
void CheckDeclarations(const Rec* r, int64_t n, const char* what,
                       std::vector<std::string>& problems) {
  if (!CheckTable(r, n, what, problems)) return;
  for (int64_t i = 0; i < n; ++i)
    if (!r[i].declaration) problems.push_back(std::string(what) + " " + std::to_string(i) +
                                              " has no declaration");
}

// Collects complaints and rejects nothing: registerClass stores the record along with whatever is
// found, and code that uses it later has to guard itself.
std::vector<std::string> Validate(const RawClass* r) {
  std::vector<std::string> problems;
  // Must return at once, since each check below reads through the record.
  if (!r) return {"nil record"};
  if (r->version < 9 || r->version > 13)
    problems.push_back("record version " + std::to_string(r->version) + " outside 9..13");
  if (!r->name) problems.push_back("class name is nil");
  if (r->name && r->superName && std::strcmp(r->name, r->superName) == 0)
    problems.push_back("class is its own superclass");
  if (r->dataSize > kMaxDataSize)
    problems.push_back("data size " + std::to_string(r->dataSize) + " is implausibly large");
  CheckProperties(r->properties, r->propertyCount, "property", problems);
  CheckMethods(r->methods, r->methodCount, "method", problems);
  CheckDeclarations(r->events, r->eventCount, "event", problems);
  CheckDeclarations(r->constants, r->constantCount, "constant", problems);
  CheckProperties(r->sharedProperties, r->sharedPropertyCount, "shared property", problems);
  CheckMethods(r->sharedMethods, r->sharedMethodCount, "shared method", problems);
  return problems;
}

}  // namespace

void Host::State::registerClass(const RawClass* record) {
  // The registration is stored even for a nil record or one with problems, so that callers can
  // inspect what was wrong with it.
  Registration reg{record, record && record->name ? record->name : "", Validate(record)};
  // This has to run before the push below, or the class would find itself and be reported as a
  // duplicate.
  if (record && record->name && findClass(reg.name))
    reg.problems.push_back("class " + reg.name + " registered twice");
  // A superclass that is registered must come before its subclasses.
  for (size_t i = 0; record && record->name && i < registrations.size(); ++i)
    if (superNames[i] == reg.name)
      registrations[i].problems.push_back("superclass " + reg.name + " registered after " +
                                          registrations[i].name);
  // Both vectors grow together, as the loop above uses one index for the two. If B extends A and A
  // arrives later, it is B's entry that receives the problem.
  registrations.push_back(std::move(reg));
  superNames.push_back(record && record->superName ? record->superName : "");
}

// --- Services ----------------------------------------------------------------------

struct Services {
  // The services are plain C functions without a context argument, so they find their host through
  // Host::current. With no host alive they answer nil or zero and log nothing.
  static Host::State* state() {
    Host* h = Host::current();
    return h ? h->state_ : nullptr;
  }

  // Logs the call and applies the controls: throws when told to, and answers
  // false when the service should answer nil and do nothing.
  static bool enter(Host::State& s, Service svc, std::string detail) {
    // Logged and counted before the controls apply, so calls that throw or answer nil show up in
    // the log as well.
    s.calls.push_back({svc, std::move(detail)});
    ++s.counts[static_cast<int>(svc)];
    Control& c = s.control(svc);
    if (c.kind != Throw::None) {
      // With throwAfter at 2, the first two calls raise normalCalls to 1 and 2 and go on; the
      // third finds 2 >= 2 and throws, as does each one after it. Throwing takes precedence over
      // answering nil.
      if (c.normalCalls >= c.throwAfter) ThrowKind(c.kind, c.what);
      ++c.normalCalls;
    }
    return !c.nil;
  }

  // The answer is nil in every case; problems with the record are found only in registrations().
  static void* registerClass(const RawClass* record) {
    const Lock hold;
    Host::State* s = state();
    if (!s) return nullptr;
    std::string name = !record ? "nil record" : record->name ? record->name : "nil name";
    if (enter(*s, Service::PluginRegisterClass, name)) s->registerClass(record);
    return nullptr;
  }

  static void* build(Host::State& s, const void* data, int32_t length, bool labelled,
                     uint32_t encoding) {
    // A nil pointer is fine for length 0 and gives an empty string. A negative length, or nil with
    // a positive length, gives no handle.
    if (length < 0 || (!data && length > 0)) return nullptr;
    std::string bytes(length > 0 ? static_cast<const char*>(data) : "", length);
    return s.newString(std::move(bytes), labelled, encoding);
  }

  static void* buildString(const void* data, int32_t length) {
    const Lock hold;
    Host::State* s = state();
    if (!s) return nullptr;
    std::string d = "length=" + std::to_string(length);
    if (!enter(*s, Service::REALBuildString, d)) return nullptr;
    return build(*s, data, length, false, enc::kNone);
  }

  static void* buildStringWithEncoding(const void* data, int32_t length, uint32_t encoding) {
    const Lock hold;
    Host::State* s = state();
    if (!s) return nullptr;
    std::string d = "length=" + std::to_string(length) + " encoding=" + Hex(encoding);
    if (!enter(*s, Service::REALBuildStringWithEncoding, d)) return nullptr;
    return build(*s, data, length, true, encoding);
  }

  static void setStringEncoding(void* str, uint32_t encoding) {
    const Lock hold;
    Host::State* s = state();
    if (!s) return;
    std::string d = s->describe(str) + " encoding=" + Hex(encoding);
    if (!enter(*s, Service::REALSetStringEncoding, d)) return;
    // Changes the label only and leaves the bytes as they are, so each holder of this handle sees
    // the new encoding.
    if (StringInfo* info = s->liveString(str)) {
      info->labelled = true;
      info->encoding = encoding;
    }
  }

  static void* convertString(void* str, uint32_t encoding) {
    const Lock hold;
    Host::State* s = state();
    if (!s) return nullptr;
    std::string d = s->describe(str) + " to=" + Hex(encoding);
    if (!enter(*s, Service::REALConvertString, d)) return nullptr;
    StringInfo* info = s->liveString(str);
    if (!info) return nullptr;
    // The result is a new handle with its own reference, even when the encoding stays the same.
    // The source keeps its count, so the caller has two strings to release. An encoding outside
    // the known list gives nil.
    auto out = Convert(info->bytes, info->labelled, info->encoding, encoding);
    return out ? s->newString(std::move(*out), true, encoding) : nullptr;
  }

  static void unlockString(void* str) {
    const Lock hold;
    Host::State* s = state();
    if (!s) return;
    if (enter(*s, Service::REALUnlockString, s->describe(str))) s->releaseString(str);
  }

  static void* lockObject(void* obj) {
    const Lock hold;
    Host::State* s = state();
    if (!s) return nullptr;
    if (!enter(*s, Service::REALLockObject, s->describe(obj))) return nullptr;
    // Arrays and objects share this service. Arrays are tried first because liveObject would count
    // an array's handle as bad.
    if (auto it = s->arrays.find(obj); it != s->arrays.end()) {
      ++it->second.refs;
    } else if (ObjRec* rec = s->liveObject(obj)) {
      ++rec->info.refs;
    }
    return obj;
  }

  static void unlockObject(void* obj) {
    const Lock hold;
    Host::State* s = state();
    if (!s) return;
    if (!enter(*s, Service::REALUnlockObject, s->describe(obj))) return;
    // A handle that is not a live array goes to releaseObject, which also counts unknown ones as
    // bad releases.
    if (s->arrays.count(obj))
      s->releaseArray(obj);
    else
      s->releaseObject(obj);
  }

  static void* newInstance(const char* className) {
    const Lock hold;
    Host::State* s = state();
    if (!s) return nullptr;
    if (!enter(*s, Service::PluginNewInstance, className ? className : "nil")) return nullptr;
    // The class may well be registered; a name in removed is refused all the same, after the call
    // has been logged.
    if (!className || s->removed.count(className)) return nullptr;
    return s->createObject(className);
  }

  static uint8_t setPropString(void* obj, const char* prop, void* str) {
    const Lock hold;
    Host::State* s = state();
    if (!s) return 0;
    std::string d = s->describe(obj) + " ." + (prop ? prop : "(nil)") + " = " + s->describe(str);
    if (!enter(*s, Service::REALSetPropValueString, d)) return 0;
    return s->setString(obj, prop, str);
  }

  // The host's Integer is pointer-sized.
  static uint8_t setPropInteger(void* obj, const char* prop, intptr_t value) {
    const Lock hold;
    Host::State* s = state();
    if (!s) return 0;
    std::string d =
        s->describe(obj) + " ." + (prop ? prop : "(nil)") + " = " + std::to_string(value);
    if (!enter(*s, Service::REALSetPropValueInteger, d)) return 0;
    return s->setInteger(obj, prop, value);
  }

  static void raiseException(void* obj) {
    const Lock hold;
    Host::State* s = state();
    if (!s) return;
    if (enter(*s, Service::RuntimeRaiseException, s->describe(obj))) s->raise(obj);
  }

  static void* createArray(int32_t elementType, intptr_t upperBound) {
    const Lock hold;
    Host::State* s = state();
    if (!s) return nullptr;
    std::string d = "type=" + std::to_string(elementType) + " upper=" +
                    std::to_string(upperBound);
    if (!enter(*s, Service::RuntimeArrayCreateSingleDimBoundedArray, d)) return nullptr;
    // An upper bound of -1 is the lowest accepted; -2 and below give nil.
    return upperBound < -1 ? nullptr : s->newArray(elementType, upperBound);
  }

  static double getVersion() {
    const Lock hold;
    Host::State* s = state();
    if (!s) return 0.0;
    return enter(*s, Service::REALGetRBVersion, "") ? s->version : 0.0;
  }

  static void* registerVersion(int32_t version) {
    const Lock hold;
    Host::State* s = state();
    if (!s) return nullptr;
    if (enter(*s, Service::RegisterPluginVersion, std::to_string(version))) {
      s->versionReported = true;
      s->reportedVersion = version;
    }
    return nullptr;
  }

  // The module gets these addresses as untyped pointers and casts them back, so changing a
  // signature above breaks its calls without any error from the compiler.
  static void* entry(Service svc) {
    switch (svc) {
      case Service::PluginRegisterClass: return reinterpret_cast<void*>(&registerClass);
      case Service::REALBuildString: return reinterpret_cast<void*>(&buildString);
      case Service::REALBuildStringWithEncoding:
        return reinterpret_cast<void*>(&buildStringWithEncoding);
      case Service::REALSetStringEncoding: return reinterpret_cast<void*>(&setStringEncoding);
      case Service::REALConvertString: return reinterpret_cast<void*>(&convertString);
      case Service::REALUnlockString: return reinterpret_cast<void*>(&unlockString);
      case Service::REALLockObject: return reinterpret_cast<void*>(&lockObject);
      case Service::REALUnlockObject: return reinterpret_cast<void*>(&unlockObject);
      case Service::PluginNewInstance: return reinterpret_cast<void*>(&newInstance);
      case Service::REALSetPropValueString: return reinterpret_cast<void*>(&setPropString);
      case Service::REALSetPropValueInteger: return reinterpret_cast<void*>(&setPropInteger);
      case Service::RuntimeRaiseException: return reinterpret_cast<void*>(&raiseException);
      case Service::RuntimeArrayCreateSingleDimBoundedArray:
        return reinterpret_cast<void*>(&createArray);
      case Service::REALGetRBVersion: return reinterpret_cast<void*>(&getVersion);
      case Service::RegisterPluginVersion: return reinterpret_cast<void*>(&registerVersion);
    }
    return nullptr;
  }
};

// --- Host ----------------------------------------------------------------------------

const char* ServiceName(Service s) {
  // The range check keeps a number cast to Service from reading outside the table.
  int i = static_cast<int>(s);
  return i >= 0 && i < kServiceCount ? kServiceNames[i] : "?";
}

std::optional<Service> ServiceByName(const std::string& name) {
  for (int i = 0; i < kServiceCount; ++i)
    if (name == kServiceNames[i]) return static_cast<Service>(i);
  return std::nullopt;
}

// The newest host becomes the current one and receives all look-ups and service calls; an older
// host gets them back once this one is destroyed.
Host::Host() : state_(new State) {
  const Lock hold;
  g_hosts.push_back(this);
}

Host::~Host() {
  const Lock hold;
  // Removed by value and not from the end, so hosts may be destroyed in any order.
  g_hosts.erase(std::remove(g_hosts.begin(), g_hosts.end(), this), g_hosts.end());
  // Frees without running destructors: the module may be gone already.
  for (auto& [h, info] : state_->strings) std::free(const_cast<void*>(h));
  for (auto& [h, info] : state_->arrays) std::free(const_cast<void*>(h));
  for (auto& [h, rec] : state_->objects) std::free(const_cast<void*>(h));
  // Quarantined blocks have already left the three tables, so no block is freed twice.
  for (void* p : state_->quarantine) std::free(p);
  delete state_;
}

Host* Host::current() {
  const Lock hold;
  return g_hosts.empty() ? nullptr : g_hosts.back();
}

// Logs each request, including unknown names, withheld services and a null name, which appears as
// "(null)".
void* Host::Lookup(const char* name) {
  const Lock hold;
  Host* h = current();
  if (!h) return nullptr;
  State& s = *h->state_;
  std::string n = name ? name : "(null)";
  s.lookups.push_back(n);
  std::optional<Service> svc = name ? ServiceByName(n) : std::nullopt;
  if (!svc) return nullptr;
  Control& c = s.control(*svc);
  if (c.withheld < 0) return nullptr;
  // With a count of 2 the first two look-ups get null and the third gets the address, which lets a
  // test exercise retries.
  if (c.withheld > 0) {
    --c.withheld;
    return nullptr;
  }
  return Services::entry(*svc);
}

void Host::setVersion(double v) {
  const Lock hold;
  state_->version = v;
}

double Host::version() const {
  const Lock hold;
  return state_->version;
}

void Host::withhold(Service s, int firstLookups) {
  const Lock hold;
  state_->control(s).withheld = firstLookups < 0 ? -1 : firstLookups;  // 0: not withheld
}

void Host::answerNil(Service s, bool on) {
  const Lock hold;
  state_->control(s).nil = on;
}

void Host::throwFrom(Service s, Throw kind, std::string what, int afterCalls) {
  const Lock hold;
  Control& c = state_->control(s);
  c.kind = kind;
  c.what = std::move(what);
  c.throwAfter = std::max(afterCalls, 0);
  // Restarts the count, so afterCalls is measured from this call and not from the host's
  // construction.
  c.normalCalls = 0;
}

void Host::setPropertySetterAnswer(uint8_t byte) {
  const Lock hold;
  state_->setterAnswer = byte;
}

void Host::removeClass(const std::string& className) {
  const Lock hold;
  // Only the service is affected: the registration stays, and findClass and createObject on the
  // host still know the class.
  state_->removed.insert(className);
}

void Host::resetControls() {
  const Lock hold;
  // Clears the controls, the setter answer and the removed names. The version set with setVersion,
  // the logs and all handles stay.
  for (Control& c : state_->controls) c = Control{};
  state_->setterAnswer = 1;
  state_->removed.clear();
}

const std::vector<std::string>& Host::lookups() const {
  const Lock hold;
  // The reference is to the log itself, not a snapshot: later look-ups extend it and clearLogs
  // empties it.
  return state_->lookups;
}

int Host::lookupCount(const std::string& name) const {
  const Lock hold;
  return static_cast<int>(std::count(state_->lookups.begin(), state_->lookups.end(), name));
}

const std::vector<Call>& Host::calls() const {
  const Lock hold;
  return state_->calls;
}

int Host::callCount(Service s) const {
  const Lock hold;
  return state_->counts[static_cast<int>(s)];
}

void Host::clearLogs() {
  const Lock hold;
  // Bad releases, bad handles, registrations, live handles and a pending exception are kept, so
  // clearing the logs cannot make balanced() answer true.
  state_->lookups.clear();
  state_->calls.clear();
  std::fill(std::begin(state_->counts), std::end(state_->counts), 0);
  state_->raised = 0;
}

bool Host::versionReported() const {
  const Lock hold;
  return state_->versionReported;
}
int32_t Host::reportedVersion() const {
  const Lock hold;
  return state_->reportedVersion;
}
const std::vector<Registration>& Host::registrations() const {
  const Lock hold;
  return state_->registrations;
}

const RawClass* Host::findClass(const std::string& name) const {
  const Lock hold;
  return state_->findClass(name);
}

void* Host::newString(const std::string& bytes, uint32_t encoding) {
  const Lock hold;
  // Goes straight to the state, so nothing is logged and no control applies. The string always
  // carries a label, and the caller owns its reference.
  return state_->newString(bytes, true, encoding);
}

bool Host::isString(const void* handle) const {
  const Lock hold;
  return state_->strings.count(handle) > 0;
}

const StringInfo& Host::string(const void* handle) const {
  const Lock hold;
  auto it = state_->strings.find(handle);
  // Throws for nil and for released handles. The reference returned otherwise is valid until the
  // string's last release.
  if (it == state_->strings.end()) throw std::invalid_argument("not a live string");
  return it->second;
}

void Host::releaseString(void* handle) {
  const Lock hold;
  state_->releaseString(handle);
}

void* Host::newArray(int32_t elementType, int64_t upperBound) {
  const Lock hold;
  return state_->newArray(elementType, upperBound);
}

bool Host::isArray(const void* handle) const {
  const Lock hold;
  return state_->arrays.count(handle) > 0;
}

const ArrayInfo& Host::array(const void* handle) const {
  const Lock hold;
  auto it = state_->arrays.find(handle);
  if (it == state_->arrays.end()) throw std::invalid_argument("not a live array");
  return it->second;
}

void Host::releaseArray(void* handle) {
  const Lock hold;
  state_->releaseArray(handle);
}

void* Host::createObject(const std::string& className) {
  const Lock hold;
  // Bypasses the log, the controls and the removed names, unlike PluginNewInstance, but still runs
  // the registered constructors.
  return state_->createObject(className);
}

void Host::releaseObject(void* object) {
  const Lock hold;
  state_->releaseObject(object);
}

bool Host::isObject(const void* handle) const {
  const Lock hold;
  return state_->objects.count(handle) > 0;
}

const ObjectInfo& Host::object(const void* handle) const {
  const Lock hold;
  auto it = state_->objects.find(handle);
  if (it == state_->objects.end()) throw std::invalid_argument("not a live object");
  return it->second.info;
}

std::optional<PendingException> Host::takePending() {
  const Lock hold;
  State& s = *state_;
  void* obj = s.pending;
  if (!obj) return std::nullopt;
  // Cleared first, so that destructors run by the release below no longer see this object as
  // pending.
  s.pending = nullptr;
  auto it = s.objects.find(obj);
  // The object can be gone if someone released it more often than they held it; there is then
  // nothing left to report or to release.
  if (it == s.objects.end()) return std::nullopt;
  PendingException e;
  const ObjRec& rec = it->second;
  e.className = rec.info.className;
  if (auto m = rec.strings.find("Message"); m != rec.strings.end() && m->second) {
    // Text and encoding are copied out, because the release below may end the object and its
    // message string.
    const StringInfo& msg = s.strings.at(m->second);
    e.hasMessage = true;
    e.message = msg.bytes;
    e.messageEncoding = msg.encoding;
  }
  if (auto n = rec.integers.find("ErrorNumber"); n != rec.integers.end()) {
    e.hasErrorNumber = true;
    e.errorNumber = n->second;
  }
  // Gives up the reference that raise took. It comes last, since rec and it refer into the entry
  // that this may erase.
  s.releaseObject(obj);
  return e;
}

bool Host::hasPending() const {
  const Lock hold;
  return state_->pending != nullptr;
}
int Host::raisedCount() const {
  const Lock hold;
  return state_->raised;
}

bool Host::balanced(std::string* report) const {
  const Lock hold;
  const State& s = *state_;
  // Live handles in the order they were made, which is the same from run to run.
  std::vector<std::pair<int, std::string>> live;
  for (const auto& [h, info] : s.strings)
    live.emplace_back(info.serial, "string#" + std::to_string(info.serial) + " " +
                                       Preview(info.bytes) + " encoding=" +
                                       (info.labelled ? Hex(info.encoding) : std::string("none")) +
                                       " refs=" + std::to_string(info.refs) + "\n");
  for (const auto& [h, info] : s.arrays)
    live.emplace_back(info.serial, "array#" + std::to_string(info.serial) + " type=" +
                                       std::to_string(info.elementType) + " upper=" +
                                       std::to_string(info.upperBound) +
                                       " refs=" + std::to_string(info.refs) + "\n");
  for (const auto& [h, rec] : s.objects)
    live.emplace_back(rec.info.serial,
                      "object#" + std::to_string(rec.info.serial) + " " + rec.info.className +
                          " refs=" + std::to_string(rec.info.refs) +
                          (h == s.pending ? " (pending exception)" : "") + "\n");
  // The tables iterate in no fixed order. Serials are unique across the three kinds, so sorting by
  // them settles the order completely.
  std::sort(live.begin(), live.end());
  std::string r;
  for (const auto& [serial, line] : live) r += line;
  // Bad releases and bad handles spoil the balance even when nothing is left alive.
  if (s.badReleases) r += std::to_string(s.badReleases) + " bad release(s)\n";
  if (s.badHandles) r += std::to_string(s.badHandles) + " bad handle(s) passed to services\n";
  // Written on success too, so a string reused by the caller ends up empty and does not keep an
  // earlier report.
  if (report) *report = r;
  return r.empty();
}

int Host::liveHandles() const {
  const Lock hold;
  // Quarantined blocks are not counted, as they have left the tables although their memory is
  // still held.
  return static_cast<int>(state_->strings.size() + state_->arrays.size() +
                          state_->objects.size());
}

LiveCounts Host::liveCounts() const {
  const Lock hold;
  // All three sizes are read under one lock, so they describe the same moment even while the
  // module runs on other threads.
  return {static_cast<int>(state_->strings.size()), static_cast<int>(state_->arrays.size()),
          static_cast<int>(state_->objects.size())};
}

int Host::badReleases() const {
  const Lock hold;
  // Counts releases of handles that were not live, while badHandles counts such handles passed for
  // other uses. Neither is ever reset.
  return state_->badReleases;
}
int Host::badHandles() const {
  const Lock hold;
  return state_->badHandles;
}

}  // namespace fakehost
