// The text services: texts, which are always UTF-8, built from bytes in a
// named encoding, locked and unlocked, compared, concatenated, and their bytes
// handed out in a named encoding (and accounted for until disposed of).
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "fakehost/service_entry.h"
#include "fakehost/service_families.h"
#include "fakehost/text_conversion.h"
#include "invoke/declaration.h"

namespace fakehost::entries {

namespace {

// Encoding names as the text services take them.
std::optional<uint32_t> EncodingNamed(const char* name) {
  // A missing name gives the same empty answer as a name not in the table, so callers need just
  // one check.
  if (!name) return std::nullopt;
  struct Row {
    const char* name;
    uint32_t code;
  };
  static constexpr Row kNames[] = {
      {"utf-8", enc::kUTF8},           {"utf8", enc::kUTF8},
      {"utf-16", enc::kUTF16},         {"utf-32", enc::kUTF32},
      {"us-ascii", enc::kASCII},       {"ascii", enc::kASCII},
      {"iso-8859-1", enc::kISOLatin1}, {"windows-1252", enc::kWindowsLatin1},
      {"macintosh", enc::kMacRoman},   {"macroman", enc::kMacRoman},
  };
  for (const Row& r : kNames)
    if (testhost::SameName(name, r.name)) return r.code;
  return std::nullopt;
}

void* NewText(State& s, std::string utf8) {
  // Texts live in the same table as strings and differ only by the `text` flag set below. The new
  // handle starts with one reference, which belongs to the caller.
  void* h = s.newString(std::move(utf8), true, enc::kUTF8);
  s.strings[h].text = true;
  return h;
}

// Each bad handle is counted once: liveString counts a non-nil handle it can't find, and the check
// here counts a live string that is not a text. Nil gives null and is not counted.
StringInfo* LiveText(State& s, const void* h) {
  StringInfo* info = s.liveString(h);
  if (info && !info->text) {
    ++s.badHandles;
    return nullptr;
  }
  return info;
}

}  // namespace

void* buildText(const void* data, size_t size, const char* encodingName) {
  ENTER(Service::PluginBuildText,
        "size=" + std::to_string(size) + " encoding=" + (encodingName ? encodingName : "nil"),
        nullptr);
  const std::optional<uint32_t> code = EncodingNamed(encodingName);
  // Null data is accepted with size 0 and builds an empty text.
  if (!code || (!data && size > 0)) return nullptr;
  std::string bytes(size > 0 ? static_cast<const char*>(data) : "", size);
  auto utf8 = Convert(bytes, true, *code, enc::kUTF8);
  return utf8 ? NewText(*s, std::move(*utf8)) : nullptr;
}

void lockText(void* text) {
  ENTER(Service::PluginLockText, s->describe(text), );
  if (StringInfo* info = LiveText(*s, text)) ++info->refs;
}

void unlockText(void* text) {
  ENTER(Service::PluginUnlockText, s->describe(text), );
  if (!text) return;
  // The count comes first because operator[] would insert an entry for an unknown handle. Such a
  // handle goes on to releaseString, which counts it as a bad release rather than a bad handle.
  if (s->strings.count(text) && !s->strings[text].text) {
    ++s->badHandles;
    return;
  }
  s->releaseString(text);
}

// Options bit 0: compare case-sensitively (by bytes); otherwise without
// regard to ASCII case.
intptr_t compareText(void* a, void* b, intptr_t options) {
  ENTER(Service::PluginCompareText, s->describe(a) + " with " + s->describe(b), 0);
  StringInfo* x = a ? LiveText(*s, a) : nullptr;
  StringInfo* y = b ? LiveText(*s, b) : nullptr;
  // Nil and handles that are not live texts compare as "", so nil equals an empty text.
  std::string l = x ? x->bytes : "", r = y ? y->bytes : "";
  if (!(options & 1)) {
    l = Lower(l);
    r = Lower(r);
  }
  return Order(l.compare(r));
}

void* concatenateText(void* a, void* b) {
  ENTER(Service::PluginConcatenateText, s->describe(a) + " + " + s->describe(b), nullptr);
  StringInfo* x = a ? LiveText(*s, a) : nullptr;
  StringInfo* y = b ? LiveText(*s, b) : nullptr;
  // Nil stands for an empty side, so two nils give a new empty text. A non-nil handle that is not
  // a live text fails the whole call.
  if ((a && !x) || (b && !y)) return nullptr;
  return NewText(*s, (x ? x->bytes : "") + (y ? y->bytes : ""));
}

TextData* getTextData(void* text, const char* encodingName, Boolean lossy) {
  ENTER(Service::PluginGetTextData,
        s->describe(text) + " to=" + (encodingName ? encodingName : "nil") +
            (lossy ? " lossy" : ""),
        nullptr);
  StringInfo* info = LiveText(*s, text);
  const std::optional<uint32_t> code = EncodingNamed(encodingName);
  if (!info || !code) return nullptr;
  auto bytes = Convert(info->bytes, true, enc::kUTF8, *code);
  if (!bytes) return nullptr;
  const std::string name = encodingName;
  // One block holds the record, the bytes and the encoding name, so a single free releases them
  // all.
  auto* d = static_cast<TextData*>(std::calloc(1, sizeof(TextData) + bytes->size() + name.size() + 8));
  if (!d) throw std::bad_alloc();
  char* p = reinterpret_cast<char*>(d + 1);
  std::memcpy(p, bytes->data(), bytes->size());
  // The four bytes skipped stay zero from calloc and end the data even for UTF-32. With 5 bytes of
  // data, p+5 to p+8 are zero and the name starts at p+9.
  char* n = p + bytes->size() + 4;
  std::memcpy(n, name.c_str(), name.size() + 1);
  *d = TextData{p, bytes->size(), n};
  s->textData.insert(d);
  return d;
}

void disposeTextData(TextData* data) {
  ENTER(Service::PluginDisposeTextData, Ptr(data), );
  if (!data) return;
  // Only pointers still in the set are freed, so a second disposal is counted and frees nothing.
  if (!s->textData.erase(data)) {
    ++s->badHandles;
    return;
  }
  std::free(data);
}

}  // namespace fakehost::entries
