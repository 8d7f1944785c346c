/*
 * Splits Windows command lines, converts names between UTF-8 and paths, judges and displays names,
 * and creates and removes files. On Windows names pass through Wide() and Utf8(), so that
 * PathOf(), NameOf() and OpenFile() take and give the same kind of string on both systems. The
 * functions keep no state between calls, and the file operations report failure by their return
 * value.
 */
#include "base/paths.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace testhost {

// The program name has its own simpler loop, so the result has at least one element, an empty one
// for an empty line.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
  std::vector<std::wstring> args;
  size_t i = 0;
  const auto space = [&](size_t at) { return line[at] == L' ' || line[at] == L'\t'; };
  std::wstring program;
  for (bool quoted = false; i < line.size() && (quoted || !space(i)); ++i) {
    if (line[i] == L'"') quoted = !quoted;
    else program += line[i];
  }
  args.push_back(program);
  for (;;) {
    while (i < line.size() && space(i)) ++i;
    if (i == line.size()) break;
    std::wstring arg;
    bool quoted = false;
    // Each pass takes a run of backslashes, a quote or another character, so i moves on every
    // time. A bare "" opens and closes the quoted part, which gives an empty argument rather than
    // none.
    while (i < line.size() && (quoted || !space(i))) {
      size_t slashes = 0;
      while (i < line.size() && line[i] == L'\\') ++slashes, ++i;
      if (i < line.size() && line[i] == L'"') {
        // For a\\\"b the run is three: 3 / 2 = 1 backslash is kept and the odd one makes the quote
        // literal, giving a\"b.
        arg.append(slashes / 2, L'\\');
        if (slashes % 2) {
          arg += L'"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          arg += L'"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(slashes, L'\\');
        if (i < line.size() && (quoted || !space(i))) arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

#ifdef _WIN32
std::wstring Wide(const std::string& s) {
  // A zero length makes MultiByteToWideChar fail, so empty text is answered first. With an
  // explicit length the count n has no terminator in it, and w is exactly the text.
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

std::filesystem::path PathOf(const std::string& name) { return std::filesystem::path(Wide(name)); }
std::string NameOf(const std::filesystem::path& path) { return Utf8(path.wstring()); }
std::FILE* OpenFile(const std::string& name, const char* mode) {
  return _wfopen(Wide(name).c_str(), Wide(mode).c_str());
}
#else
std::filesystem::path PathOf(const std::string& name) { return std::filesystem::path(name); }
std::string NameOf(const std::filesystem::path& path) { return path.string(); }
std::FILE* OpenFile(const std::string& name, const char* mode) {
  return std::fopen(name.c_str(), mode);
}
#endif

namespace {

// Compares without case, extension or spaces before the dot, so that "nul .txt" and "com1.log"
// both match; COM and LPT need exactly one digit after them.
bool IsDevice(std::string_view part) {
  // The name before the first dot, as Windows reads it.
  std::string stem(part.substr(0, part.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const char* d : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
    if (stem == d) return true;
  return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
         stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace

std::optional<std::string> UnportableName(std::string_view name) {
  if (name.empty()) return "an empty name";
  if (name[0] == '/') return "an absolute path";
  // Control characters are tested first because strchr would find a NUL byte: the terminator
  // counts as part of the string it searches.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return "a control character in its name";
    if (c == '\\') return "a backslash in its name";
    if (c == ':') return "a drive or stream in its name (':')";
    if (std::strchr("<>\"|?*", c)) return std::string("a character Windows refuses ('") +
                                             static_cast<char>(c) + "')";
  }
  std::string_view rest = name;
  if (rest.back() == '/') rest.remove_suffix(1);
  // The <= lets the empty part after a final '/' be seen: when rest is "a/", left over from "a//",
  // the second round starts at 2, its size, and finds nothing there.
  for (size_t at = 0; at <= rest.size();) {
    size_t end = rest.find('/', at);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(at, end - at);
    if (part.empty()) return "an empty folder name";
    if (part == "." || part == "..") return "a '" + std::string(part) + "' part";
    if (part.back() == '.' || part.back() == ' ') return "a name ending in a dot or a space";
    if (IsDevice(part)) return "a device name ('" + std::string(part) + "')";
    at = end + 1;
  }
  return std::nullopt;
}

std::string Printable(std::string_view text, bool lines) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if ((c < 0x20 && !(lines && c == '\n')) || c == 0x7F) {
      out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // The bytes C2 9B are written as u009b after a backslash: the second byte equals the code
      // point, and it is skipped so that it is not copied as well.
      out += std::string("\\u00") + kHex[next >> 4] + kHex[next & 15];
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool WriteNewFile(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
#ifdef _WIN32
  HANDLE h = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = "cannot create " + NameOf(path) + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    // WriteFile counts in a DWORD, so a larger size_t is handed over in pieces of at most 1 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 30));
    if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr) || n == 0) break;
    done += n;
  }
  const bool ok = CloseHandle(h) && done == bytes.size();
  if (!ok) *error = "cannot write " + NameOf(path);
  return ok;
#else
  // O_EXCL with O_CREAT refuses a name already taken, even by a dangling link. Mode 0600 gives
  // access to the owner only.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot create " + NameOf(path) + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from done; a signal before the
  // first byte is no failure.
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const int writeErrno = errno;
  const bool ok = close(fd) == 0 && done == bytes.size();
  if (!ok) *error = "cannot write " + NameOf(path) + ": " + std::strerror(writeErrno);
  return ok;
#endif
}

// Errors on the way are passed over, and the last look at path alone decides the result; a path
// that was never there therefore gives true.
bool RemoveTree(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Folders in the order found, each after the one holding it; what is
  // not a folder is removed as it is found.
  std::vector<fs::path> folders;
  std::vector<fs::path> todo{path};
  while (!todo.empty()) {
    fs::path p = std::move(todo.back());
    todo.pop_back();
    // symlink_status looks at the link itself, so a link to a folder is removed as a link and its
    // target is left alone.
    if (!fs::is_directory(fs::symlink_status(p, ec))) {
      fs::remove(p, ec);
      continue;
    }
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
      todo.push_back(it->path());
    folders.push_back(std::move(p));
  }
  // With a, a/b and a/b/c found in that order, going backwards empties each folder before its own
  // turn comes.
  for (auto f = folders.rbegin(); f != folders.rend(); ++f) fs::remove(*f, ec);
  return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

}  // namespace testhost
