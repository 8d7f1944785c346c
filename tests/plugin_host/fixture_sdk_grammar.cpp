// A plug-in module in the interface's record forms whose module methods use
// the declaration forms of the interface's examples: an extension method of
// a framework class and of String ("extends" on the first parameter), an
// extension that is assigned ("extends" and "Assigns"), a ParamArray after a
// plain parameter, Optional parameters with and without a default, spaces
// inside the parentheses, and the types a declaration may name besides the
// language's own (UInteger, OSType, CString, WString, Ptr). Each method notes
// what it received; "Received as String", called last, answers the notes.
#include <cstdint>
#include <cstring>
#include <string>
#include <cwchar>

#include "fixture_sdk.h"

using namespace fakehost;
using namespace sdkfixture;

namespace {

std::string g_notes;
void Note(const std::string& what) { g_notes += (g_notes.empty() ? "" : " ") + what; }

void* Extension(void* file) {
  Note(std::string("Extension:") + (file ? "file" : "nil"));
  return NewString("extended");
}
void* Shout(void* s) {
  Note(std::string("Shout:") + (s ? "string" : "nil"));
  return NewString("LOUD");
}
void SetWidth(void* s, intptr_t v) {
  Note(std::string("Width:") + (s ? "string" : "nil") + "=" + std::to_string(v));
}
intptr_t Count(void* sep, void* parts) {
  Note(std::string("Count:") + (sep ? "string" : "nil") + "," + (parts ? "array" : "nil"));
  return parts ? 1 : 0;
}
intptr_t Pick(intptr_t a, intptr_t b) {
  Note("Pick:" + std::to_string(a) + "," + std::to_string(b));
  return a + b;
}
uintptr_t Unsigned(uintptr_t u, uint32_t code) {
  Note("Unsigned:" + std::to_string(u) + "," + std::to_string(code));
  return u;
}
intptr_t Length(const char* c, const wchar_t* w) {
  Note("Length:" + std::string(c ? c : "nil") + "," + std::to_string(w ? std::wcslen(w) : 0));
  return c ? static_cast<intptr_t>(std::strlen(c)) : -1;
}
void* Received() { return NewString(g_notes); }

RawMethod g_methods[] = {
    Method("Extension( extends file as FolderItem ) as String", Fn(Extension)),
    Method("Shout(Extends s As String) As String", Fn(Shout)),
    Method("Width(extends s as String, Assigns v as Integer)", Fn(SetWidth)),
    Method("Count(sep as String, ParamArray parts as String) as Integer", Fn(Count)),
    Method("Pick(a as Integer, Optional b as Integer = 3) as Integer", Fn(Pick)),
    Method("Unsigned(u as UInteger, code as OSType) as UInteger", Fn(Unsigned)),
    Method("Length(c as CString, w as WString) as Integer", Fn(Length)),
    Method("Received as String", Fn(Received)),
};

RawModule g_module = {.version = kVersion, .name = "GrammarQVX", .methods = g_methods,
                      .methodCount = CountOf(g_methods)};

}  // namespace

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
  if (!lookup) return;
  Register("PluginRegisterModule", &g_module);
}
