/*
 * Turns the command line into an Options by matching each argument against a table of option rows.
 * ParseArgs finds the row, works out where its value comes from and calls the row's setter, which
 * checks the value and stores it or writes an error message. Arguments that match no row and do
 * not look like options become files. Once the arguments are read, CheckTogether judges the
 * combination, because order on the command line does not matter and a clash shows only at the
 * end. The first failure ends the parse with false and one message. The same rows are printed by
 * OptionsHelp, so a new option needs a setter and a row here.
 */
#include "plugin_host/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/double_chars.h"
#include "plugin_host/exit_policy.h"
#include "report/report.h"
#include "sdk/targets.h"

namespace testhost {

namespace {

// CLASS.MEMBER: the member's name follows the last dot.
// A member pattern: CLASS.MEMBER, CLASS.* or CLASS; a star stands only for
// a whole member name.
bool ParsePattern(std::string_view option, std::string_view s, std::vector<std::string>* to,
                  std::string* error) {
  // The first star must also be the last character and follow a dot. In "NSAlertQVX.*" the star is
  // at 11 of 12 characters and passes; "A*.*" has its first star at 1 and is refused, as is a bare
  // "*". The size test keeps ".*", which names no class, from counting as a wildcard.
  const size_t star = s.find('*');
  const bool wild = s.size() > 2 && s.ends_with(".*");
  const bool starOk = star == std::string_view::npos || (wild && star == s.size() - 1);
  if (s.empty() || s.front() == '.' || s.back() == '.' || !starOk ||
      s.find("..") != std::string_view::npos) {
    *error = std::string(option) + ": '" + std::string(s) +
             "' is not CLASS.MEMBER, CLASS.* or CLASS";
    return false;
  }
  // The pattern is kept as typed, star and letter case included, so the code that matches it must
  // handle both.
  to->emplace_back(s);
  return true;
}

// Also reads the seconds of --time-limit. Zero is accepted here; NaN needs the isfinite test,
// since comparing it with 0 is false and would let it through.
std::optional<double> ParseVersion(std::string_view s) {
  double v = 0;
  if (s.empty() || !testhost::DoubleFromChars(s, &v) || !std::isfinite(v) || v < 0)
    return std::nullopt;
  return v;
}

// Reads SERVICE or SERVICE:N. Without a colon, find gives npos, substr returns the whole text and
// n stays -1, which stands for always. "REALUnlockObject:1" splits into the name and the count 1.
bool ParseWithhold(std::string_view s, Options* o, std::string* error) {
  std::string_view name = s.substr(0, s.find(':'));
  int n = -1;
  // The name is shorter than the text only when there is a colon, so "NAME:" still comes in here
  // and is refused for its empty count.
  if (name.size() < s.size()) {
    std::string_view count = s.substr(name.size() + 1);
    auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
    // from_chars stops at the first character that is not part of the number, so comparing end
    // with the end of the text is what refuses "3x". Refusing n <= 0 also keeps a typed -1 from
    // being taken for the mark that means always.
    if (count.empty() || ec != std::errc() || end != count.data() + count.size() || n <= 0) {
      *error = "--withhold: bad look-up count '" + std::string(count) + "' (a positive integer)";
      return false;
    }
  }
  std::optional<fakehost::Service> svc = fakehost::ServiceByName(std::string(name));
  if (!svc) {
    std::string known;
    for (int i = 0; i < fakehost::kServiceCount; ++i)
      known += std::string(i ? ", " : "") +
               fakehost::ServiceName(static_cast<fakehost::Service>(i));
    *error = "--withhold: unknown service '" + std::string(name) + "'; known: " + known;
    return false;
  }
  // Repeated options add entries, even for the same service; nothing is merged or replaced here.
  o->withheld.emplace_back(*svc, n);
  return true;
}

// Splits at the first '=', so the path may itself contain one, while neither side may be empty.
// Written as --host=windows-x86=plugin-host.exe, the option has already lost its own '=' in
// ParseArgs, and the value arriving here is windows-x86=plugin-host.exe. A target given twice
// keeps the later path.
bool ParseTargetPath(std::string_view option, std::string_view value,
                     std::map<std::string, std::string>* into, std::string* error) {
  const size_t eq = value.find('=');
  if (eq == std::string_view::npos || eq == 0 || eq + 1 == value.size()) {
    *error = std::string(option) + " takes TARGET=PATH, e.g. windows-x86=plugin-host.exe";
    return false;
  }
  (*into)[std::string(value.substr(0, eq))] = std::string(value.substr(eq + 1));
  return true;
}

// What each option sets.

bool SetHostVersion(std::string_view value, Options* o, std::string* error) {
  o->hostVersion = ParseVersion(value);
  if (!o->hostVersion) {
    *error = "bad version number '" + std::string(value) + "' (e.g. 2021.03)";
    return false;
  }
  return true;
}

// A setter for an option without a value leaves its unused parameters unnamed; it has them because
// the rows hold setters of a single signature.
bool SetNoVersion(std::string_view, Options* o, std::string*) {
  o->noVersion = true;
  return true;
}

bool SetNullLookup(std::string_view, Options* o, std::string*) {
  o->nullLookup = true;
  return true;
}

bool SetExercise(std::string_view, Options* o, std::string*) {
  o->exercise = true;
  return true;
}

bool AddOnly(std::string_view value, Options* o, std::string* error) {
  return ParsePattern("--only", value, &o->only, error);
}

bool AddSkip(std::string_view value, Options* o, std::string* error) {
  return ParsePattern("--skip", value, &o->skip, error);
}

bool SetTimeLimit(std::string_view value, Options* o, std::string* error) {
  const std::optional<double> t = ParseVersion(value);
  // ParseVersion lets 0 through, which is a valid version but no usable time limit, hence the
  // second test.
  if (!t || *t <= 0) {
    *error = "--time-limit: bad number of seconds '" + std::string(value) + "'";
    return false;
  }
  o->timeLimit = *t;
  return true;
}

bool SetJson(std::string_view, Options* o, std::string*) {
  o->json = true;
  return true;
}

bool SetHtml(std::string_view, Options* o, std::string*) {
  // Setting exercise here also lets --only and --skip go with --html, since CheckTogether asks for
  // exercise and not for the option that set it.
  o->html = o->exercise = true;
  return true;
}

bool SetOutput(std::string_view value, Options* o, std::string* error) {
  // An empty name can arrive as "--output=". Stored, it would mean standard output, so it is
  // refused instead.
  if (value.empty()) {
    *error = "--output needs a file name";
    return false;
  }
  o->output = std::string(value);
  return true;
}

// The list is stored unread, so a bad check name is not noticed here. Because failOn is optional,
// an empty list stays distinct from the option not being given.
bool SetFailOn(std::string_view value, Options* o, std::string*) {
  o->failOn = std::string(value);
  return true;
}

bool AddHost(std::string_view value, Options* o, std::string* error) {
  return ParseTargetPath("--host", value, &o->hosts, error);
}

bool AddRunner(std::string_view value, Options* o, std::string* error) {
  return ParseTargetPath("--runner", value, &o->runners, error);
}

bool SetExitBits(std::string_view, Options* o, std::string*) {
  o->exitBits = true;
  return true;
}

bool SetHelp(std::string_view, Options* o, std::string*) {
  o->help = true;
  return true;
}

bool SetListChecks(std::string_view, Options* o, std::string*) {
  o->listChecks = true;
  return true;
}

bool SetVersion(std::string_view, Options* o, std::string*) {
  o->version = true;
  return true;
}

bool SetChannel(std::string_view value, Options* o, std::string*) {
  o->channel = std::string(value);
  return true;
}

bool SetJobs(std::string_view value, Options* o, std::string* error) {
  // With an unsigned type from_chars takes no minus sign, so "-1" fails rather than wrapping to a
  // huge number. Zero is refused because in Options it means one per processor.
  size_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n == 0) {
    *error = "--jobs: bad number '" + std::string(value) + "' (a positive integer)";
    return false;
  }
  o->jobs = n;
  return true;
}

// SIZE: a number of bytes, or of KiB, MiB or GiB with K, M or G after it.
bool SetMaxUnpacked(std::string_view value, Options* o, std::string* error) {
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // What follows the digits is the unit. An unknown one, such as "4g" or "4GB", gives shift -1 and
  // is refused below.
  const std::string_view unit(end, static_cast<size_t>(value.data() + value.size() - end));
  const int shift = unit.empty() ? 0 : unit == "K" ? 10 : unit == "M" ? 20 : unit == "G" ? 30 : -1;
  // The order matters: shift < 0 must be ruled out before shifting by it. The last test catches
  // overflow before it happens: with G, n may be at most 17179869183, the largest value that still
  // fits 64 bits after a shift by 30.
  if (value.empty() || ec != std::errc() || shift < 0 || n == 0 || n > (UINT64_MAX >> shift)) {
    *error = "--max-unpacked: bad size '" + std::string(value) + "' (e.g. 4G, 512M)";
    return false;
  }
  // "512M" becomes 512 << 20, which is 536870912 bytes.
  o->maxUnpacked = n << shift;
  return true;
}

// LIST: target names as the target rows name them, in any letter case.
bool SetTargets(std::string_view value, Options* o, std::string* error) {
  // Names gather here first, so a bad one later in the list leaves o->targets as it was.
  std::set<std::string> chosen;
  size_t at = 0;
  // The bound is <= so that an empty value or a trailing comma yields an empty name to look up
  // instead of being dropped. For "windows-x86," the comma is at 11, at becomes 12, the size, and
  // one more round runs with an empty name.
  while (at <= value.size()) {
    size_t end = value.find(',', at);
    if (end == std::string_view::npos) end = value.size();
    const std::string given(value.substr(at, end - at));
    at = end + 1;
    // The lowered copy is looked up and stored, while the error shows the name as it was typed.
    std::string name = given;
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!TargetNamed(name)) {
      std::string known;
      for (const Target& t : kTargets) known += std::string(known.empty() ? "" : ", ") + t.name;
      *error = "--targets: unknown target '" + given + "'; known: " + known;
      return false;
    }
    chosen.insert(name);
  }
  // Inserting rather than assigning lets a repeated --targets add to the earlier ones.
  o->targets.insert(chosen.begin(), chosen.end());
  return true;
}

bool SetJunit(std::string_view value, Options* o, std::string* error) {
  if (value.empty()) {
    *error = "--junit needs a file name";
    return false;
  }
  o->junit = std::string(value);
  return true;
}

// This is also what CheckTogether takes as possible for a plain command line, where a module and a
// package cannot yet be told apart.
constexpr unsigned kNotDiff = kModuleMode | kPackageMode;
constexpr unsigned kStarting = kPackageMode | kDiffMode;  // the modes that start modules

// Fields are given by position, in the order OptionRow declares them. Line breaks in the help
// texts are set by hand and must keep to kHelpTextWidth. Names and aliases must be unique, since
// RowNamed returns the first match. Row order is the order in --help. A row marked true as
// forwarded reaches the started modules, so its option must make sense to a plugin-host running a
// single module.
constexpr OptionRow kRows[] = {
    {"--host-version", "V", true, kEveryMode, nullptr, SetHostVersion,
     "the version REALGetRBVersion reports (default 2024.01)", nullptr,
     {"plugin-host libCocoaPanels.so --host-version 2019.02"}},
    {"--no-version", nullptr, true, kEveryMode, nullptr, SetNoVersion,
     "withhold REALGetRBVersion, as an old host does", nullptr,
     {"plugin-host libCocoaPanels.so --no-version"}},
    {"--null-lookup", nullptr, true, kEveryMode, nullptr, SetNullLookup,
     "call REALPluginMain with a null look-up function", nullptr,
     {"plugin-host libCocoaPanels.so --null-lookup"}},
    {"--withhold", "SERVICE[:N]", true, kEveryMode, nullptr, ParseWithhold,
     "withhold a host service: always, or for its first N\n"
     "look-ups only; may be given more than once",
     nullptr,
     {"plugin-host libCocoaPanels.so --withhold PluginRegisterClass",
      "plugin-host libCocoaPanels.so --withhold REALUnlockObject:1"}},
    {"--exercise", nullptr, true, kEveryMode, nullptr, SetExercise,
     "create one object per class and call every getter,\n"
     "setter, method and shared member with standard\n"
     "arguments (Integer 7, UInt32 &hFFFFFFFF, Color\n"
     "&c336699, Boolean true, Double 1.5, Single 2.5,\n"
     "String \"plugin-host\", objects nil, arrays and\n"
     "ParamArrays a new empty array, by-reference\n"
     "Singles preset to 9.5); call methods with\n"
     "optional parameters once more without them (the\n"
     "host passes the defaults); read every property\n"
     "back after assigning it (a Boolean the negation of\n"
     "its first answer), then set it back to that answer;\n"
     "call \"Constructor\" again\n"
     "with a native handle in word 0 of the instance\n"
     "data; report each answer and any exception raised.\n"
     "A member that faults, or does not return within the\n"
     "time limit, is reported and the exercise goes on\n"
     "without it, in a fresh process",
     nullptr,
     {"plugin-host libCocoaPanels.so --exercise"}},
    {"--only", "CLASS.MEMBER", true, kEveryMode, nullptr, AddOnly,
     "exercise only these members (the class's object is\n"
     "still made); CLASS.* or CLASS names all of a\n"
     "class's, in any letter case; may be given more than\n"
     "once. A name that matches nothing is an error",
     nullptr,
     {"plugin-host libCocoaPanels.so --exercise --only NSAlertQVX.runModal"}},
    {"--skip", "CLASS.MEMBER", true, kEveryMode, nullptr, AddSkip,
     "do not call this member (\"constructor\" and\n"
     "\"destructor\" name the class's own); names as for\n"
     "--only; may be given more than once",
     nullptr,
     {"plugin-host libCocoaPanels.so --exercise --skip NSAlertQVX.runModal"}},
    {"--time-limit", "SECONDS", true, kEveryMode, nullptr, SetTimeLimit,
     "how long each phase (loading, start-up, reading the\n"
     "records, unloading) and each member call may take\n"
     "(default 10)", nullptr,
     {"plugin-host libCocoaPanels.so --exercise --time-limit 2"}},
    {"--json", nullptr, false, kEveryMode | kMergeMode, nullptr, SetJson,
     nullptr, [] {
       // The schema number is put in when the text is made, so its length is not fixed and
       // WrapHelp chooses the line breaks.
       return WrapHelp("print one JSON object (sorted keys, \"schema\": " +
                       std::to_string(kReportSchema) + ") instead of text");
     },
     {"plugin-host CocoaPanels.dll --exercise --json"}},
    {"--html", nullptr, false, kNotDiff | kMergeMode, "diff prints text or --json", SetHtml,
     "print the module's help page instead: one\n"
     "self-contained HTML file with a section per class,\n"
     "every declaration and what each member answered\n"
     "(implies --exercise)",
     nullptr,
     {"plugin-host libCocoaPanels.so --html --output index.html"}},
    {"--output", "FILE", false, kEveryMode | kMergeMode, nullptr, SetOutput,
     "write the output to FILE instead of standard output", nullptr,
     {"plugin-host libCocoaPanels.so --json --output surface.json"}},
    {"--fail-on", "LIST", false, kEveryMode | kMergeMode, nullptr, SetFailOn,
     nullptr, [] { return FailOnHelp(); },
     {"plugin-host libCocoaPanels.so --exercise --fail-on all",
      "plugin-host CocoaPanels.xojo_plugin --fail-on default,-no-runner",
      "plugin-host diff baseline.json surface.json --fail-on breaking"}},
    // Module mode takes these too, and has nothing to start with them.
    {"--host", "TARGET=PATH", false, kStarting, nullptr, AddHost,
     "package mode and diff: the plugin-host that runs\n"
     "TARGET's modules (linux-x86-64, linux-x86,\n"
     "linux-arm, linux-arm64, windows-x86-64,\n"
     "windows-x86, windows-arm64); may be repeated",
     nullptr,
     {"plugin-host CocoaPanels.xojo_plugin --host windows-x86=x86/host.exe"}},
    {"--runner", "TARGET=PATH", false, kStarting, nullptr, AddRunner,
     "the program that runs TARGET's plugin-host (by\n"
     "default wine or wine64, qemu-arm, qemu-aarch64,\n"
     "found on PATH)",
     nullptr,
     {"plugin-host CocoaPanels.xojo_plugin --runner linux-arm=/opt/bin/qemu-arm"}},
    {"--exit-bits", nullptr, false, kDiffMode, "--exit-bits is an option of diff", SetExitBits,
     "diff: the exit status as bits: 1 the --fail-on\n"
     "finding, 2 an error, 4 any change, 8 a breaking one",
     nullptr,
     {"plugin-host diff old.json new.json --exit-bits"}},
    {"--help", nullptr, false, kEveryMode, nullptr, SetHelp, "print this text", nullptr,
     {"plugin-host --help"}, "-h"},
    {"--list-checks", nullptr, false, kEveryMode, nullptr, SetListChecks,
     "print the checks --fail-on names: each one's scope,\nwhether it fails by default, the status it gives\nand what it finds (with --json, as JSON)",
     nullptr, {"plugin-host --list-checks --json"}},
    {"--jobs", "N", false, kStarting, nullptr, SetJobs,
     "package mode and diff: start at most N modules'\n"
     "plugin-hosts at once (default one per processor)",
     nullptr, {"plugin-host CocoaPanels.xojo_plugin -j 2"}, "-j"},
    {"--max-unpacked", "SIZE", false, kStarting, nullptr, SetMaxUnpacked,
     "package mode and diff: what an archive's entries\n"
     "may take unpacked, together (default 1G; one entry\n"
     "a quarter of it); K, M, G after the number",
     nullptr, {"plugin-host CocoaPanels.xojo_plugin --max-unpacked 4G"}},
    {"--version", nullptr, false, kEveryMode, nullptr, SetVersion,
     "print the version, the commit it was built from and\n"
     "the schema of each JSON report it writes, on one line",
     nullptr, {"plugin-host --version"}},
    // A supervised child's shared memory, on Windows (isolation.h).
    {"--channel", "HANDLE", false, kModuleMode, nullptr, SetChannel, nullptr, nullptr, {}},
    {"--targets", "LIST", false, kPackageMode, "--targets selects the rows of a package check",
     SetTargets,
     "package mode: run only the modules of these targets\n"
     "(comma-separated, as --host names them, in any\n"
     "letter case); the others are skipped, not-selected",
     nullptr, {"plugin-host CocoaPanels.xojo_plugin --targets windows-x86-64 --json"}},
    {"--junit", "FILE", false, kModuleMode | kPackageMode | kMergeMode,
     "diff writes no JUnit report", SetJunit,
     "also write a JUnit XML report to FILE: a test case\n"
     "per module and check",
     nullptr, {"plugin-host CocoaPanels.xojo_plugin --junit junit.xml"}},
};

// Names must match in full; there are no abbreviations. The pointer leads into the caller's rows
// and is good only as long as they are. Null means a file name or an unknown option, which
// ParseArgs tells apart.
const OptionRow* RowNamed(std::span<const OptionRow> rows, std::string_view name) {
  for (const OptionRow& r : rows)
    if (name == r.name || (r.alias && name == r.alias)) return &r;
  return nullptr;
}

// A file named on the command line: the module or package, or one side of diff.
bool AddOperand(std::string_view a, Options* o, std::string* error) {
  // Merge takes any number of files, diff two, and the other modes one. Only the upper limit is
  // held here; too few files show only at the end, in CheckTogether.
  if (o->merge) {
    o->files.emplace_back(a);
  } else if (o->diff) {
    if (o->files.size() == 2) {
      *error = "diff compares two: unexpected " + std::string(a);
      return false;
    }
    o->files.emplace_back(a);
  } else if (o->module.empty()) {
    o->module = std::string(a);
  } else {
    *error = "one module at a time: unexpected " + std::string(a);
    return false;
  }
  return true;
}

// What the options given say together: those that exclude each other, the
// files each mode needs, and options given where they apply in no mode.
bool CheckTogether(const Options& o, const std::vector<const OptionRow*>& given,
                   std::string* error) {
  // The checks run in a fixed order and the first that fails gives the message, so a command line
  // with several clashes reports one.
  if (o.hostVersion && o.noVersion) {
    *error = "--host-version and --no-version exclude each other";
    return false;
  }
  if (o.json && o.html) {
    *error = "--json and --html exclude each other";
    return false;
  }
  if (o.diff && o.files.size() < 2) {
    *error = "diff needs two: OLD and NEW (JSON reports, modules or packages)";
    return false;
  }
  // Both names are empty when neither option is given, and would compare equal; the test for an
  // empty junit keeps that ordinary case from failing.
  if (!o.junit.empty() && o.junit == o.output) {
    *error = "--junit and --output name one file, " + o.junit;
    return false;
  }
  if (o.merge && o.files.empty()) {
    *error = "merge needs the package reports to join (each written by --json)";
    return false;
  }
  if (!o.diff && !o.merge && o.module.empty()) {
    *error = "no module file given (see --help)";
    return false;
  }
  // Module or package mode is known only once the file is looked at.
  const unsigned possible = o.diff ? kDiffMode : o.merge ? kMergeMode : kNotDiff;
  // An option is refused only if it shares no mode with those possible and its row has a message
  // for that. With diff, --targets has no common bit and fails with its message; --host with merge
  // has none either, but no message, so it is accepted without effect. For a plain file both the
  // module and package bits are possible, so --targets passes here even if the file turns out to
  // be a module.
  for (const OptionRow* r : given)
    if (!(r->modes & possible) && r->elsewhere) {
      *error = r->elsewhere;
      return false;
    }
  if (!o.diff && !o.merge && !o.exercise && (!o.only.empty() || !o.skip.empty())) {
    *error = "--only and --skip select members of --exercise";
    return false;
  }
  return true;
}

}  // namespace

// The table has static storage, so the span and pointers to its rows stay valid for the whole run.
std::span<const OptionRow> OptionRows() { return kRows; }

// Fills lines greedily and splits only at spaces: a '\n' already in the text counts as part of a
// word.
std::string WrapHelp(std::string_view text) {
  std::string out, line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    at = end + 1;
    // Two spaces in a row give an empty word; skipping it collapses them into one.
    if (word.empty()) continue;
    // The 1 is the space before the word: a line of 47 columns takes a word of 4 and reaches 52,
    // while one of 48 is closed first. The test for an empty line keeps a word wider than the
    // limit from producing a blank line; it stands alone, too wide.
    if (!line.empty() && line.size() + 1 + word.size() > kHelpTextWidth) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(word);
  }
  // The last line has no '\n', because OptionsHelp adds one after each line it prints.
  return out + line;
}

std::string OptionsHelp(std::span<const OptionRow> rows) {
  std::string out;
  for (const OptionRow& r : rows) {
    // helpFrom wins over help. A row with neither, such as --channel, gives an empty text and is
    // left out, examples and all.
    const std::string text = r.helpFrom ? r.helpFrom() : r.help ? r.help : "";
    if (text.empty()) continue;
    std::string line = std::string("  ") + r.name + (r.value ? std::string(" ") + r.value : "");
    // Pads to the text column but leaves at least one space after a long name. "  --withhold
    // SERVICE[:N]" is 24 columns wide and gets exactly one space; a longer one would push its
    // first text line to the right.
    line.resize(std::max(line.size() + 1, kHelpTextColumn), ' ');
    for (size_t at = 0; at <= text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      // at is 0 only for the first line, which follows the option's name; later lines are indented
      // to the same column.
      out += (at ? std::string(kHelpTextColumn, ' ') : line) + text.substr(at, end - at) + "\n";
      at = end + 1;
    }
    for (const char* example : r.examples)
      if (example) out += std::string("      $ ") + example + "\n";
  }
  return out;
}

// True also for a service withheld only for its first N look-ups; the count is not considered
// here.
bool Withheld(const Options& o, fakehost::Service s) {
  return std::any_of(o.withheld.begin(), o.withheld.end(),
                     [&](const auto& w) { return w.first == s; });
}

// Expects *o with its defaults, since setters add to lists and sets and nothing is cleared. On
// false, *o may hold the options read before the error and should not be used.
bool ParseArgs(const std::vector<std::string>& args, Options* o, std::string* error,
               std::span<const OptionRow> rows) {
  // Only the word directly after the program chooses these modes. After any option, "diff" is an
  // ordinary file name, and so is "./diff" anywhere.
  o->diff = args.size() > 1 && args[1] == "diff";
  o->merge = args.size() > 1 && args[1] == "merge";
  std::vector<const OptionRow*> given;
  const size_t argc = args.size();
  for (size_t i = o->diff || o->merge ? 2 : 1; i < argc; ++i) {
    std::string_view a = args[i];
    std::string_view value;
    bool inlineValue = false;
    // Only arguments starting with "--" are split at '=', so a file name containing one stays
    // whole and "-j=2" is not read as "-j" with a value. The split is at the first '=', leaving
    // later ones in the value.
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string_view::npos) {
      value = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
      inlineValue = true;
    }
    const OptionRow* row = RowNamed(rows, a);
    const bool takesValue = row && row->value;
    if (takesValue && !inlineValue) {
      if (i + 1 == argc) {
        *error = std::string(a) + " needs a value (see --help)";
        return false;
      }
      // The next argument is taken whatever it looks like, so a value may begin with a dash, as in
      // "--fail-on -no-runner". It is a view into args.
      value = args[++i];
    } else if (!takesValue && inlineValue) {
      *error = std::string(a) + " takes no value";
      return false;
    }
    if (row) {
      if (row->forwarded) {
        // The name and value are passed on as two arguments even if they came as one:
        // "--time-limit=2" becomes "--time-limit" and "2". Repeats are kept in order, so the
        // started module's own parse sees the same sequence.
        o->moduleArgs.emplace_back(a);
        if (takesValue) o->moduleArgs.emplace_back(value);
      }
      if (!row->apply(value, o, error)) return false;
      given.push_back(row);
    } else if (a.size() > 1 && a[0] == '-') {
      *error = "unknown option " + std::string(a) + " (see --help)";
      return false;
    } else if (!AddOperand(a, o, error)) {
      return false;
    }
  }
  // These three need no file and would otherwise fail as "no module file given". Errors in single
  // options have already been reported by this point, so a bad value beside --help still fails.
  if (o->help || o->listChecks || o->version) return true;
  return CheckTogether(*o, given, error);
}

}  // namespace testhost
