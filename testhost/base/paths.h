// File names as the command line gives them: UTF-8 text on Windows, whose
// system calls take them as wide characters, and bytes as given on Linux.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testhost {

// A Windows command line split into arguments by the C runtime's rules:
// the program name runs to the next space outside quotes, with no escapes;
// after it, 2n backslashes and a quote give n backslashes and open or close
// a quoted part, 2n+1 give n and a literal quote, "" inside quotes is a
// literal quote, and other backslashes are literal. Written here (not
// CommandLineToArgvW) so that plugin-host imports nothing of the shell,
// which would bring the windowing libraries in with it.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);

std::filesystem::path PathOf(const std::string& name);
std::string NameOf(const std::filesystem::path& path);
// fopen by such a name.
std::FILE* OpenFile(const std::string& name, const char* mode);

// Why `name`, a path inside a package ('/' between folders, a trailing '/'
// for a folder), could name something else than a file inside the package
// on one of the systems a package is unpacked on, or nothing when it is a
// plain relative path everywhere: no empty, "." or ".." part, no leading
// '/', no '\', no NUL or control character, no drive or stream (any ':'),
// no character Windows refuses, no part ending in a dot or a space (Windows
// drops them), and no device name such as "nul" or "COM1.txt".
std::optional<std::string> UnportableName(std::string_view name);

// `text` as a terminal may be given it: each control character (C0, DEL,
// and C1 as UTF-8) written as \xNN or \u00NN, newlines kept when
// `lines`. Names from a package or a module are shown through it.
std::string Printable(std::string_view text, bool lines = false);

// Writes `bytes` to a file that must not exist yet, without following a
// link in its place; false with `*error` saying why.
bool WriteNewFile(const std::filesystem::path& path, std::string_view bytes,
                  std::string* error);

// Removes `path` and, if it is a folder, all it holds, without following
// links; true when nothing of it is left. What another process removes
// meanwhile is no error: std::filesystem::remove_all never returns, on
// Windows, from an entry it listed that is gone when it removes it, as a
// module copy is that Wine deletes once the process that mapped it has
// ended.
bool RemoveTree(const std::filesystem::path& path);
#ifdef _WIN32
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
#endif

}  // namespace testhost
