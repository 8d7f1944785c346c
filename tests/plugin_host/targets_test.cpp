// The build side's target rows (packaging/targets.json) held against
// plugin-host's (sdk/targets.h) field by field, against the presets that
// build them (CMakePresets.json), and against this build: neither side can
// drift from the other.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/json_read.h"
#include "base/paths.h"
#include "sdk/targets.h"

namespace testhost {
namespace {

// Gives a null value when the file cannot be opened or parsed, after recording a failure that
// names the path. The test goes on from there, so the recorded failure is the one to look at
// first.
Json Read(const char* path) {
  std::FILE* f = OpenFile(path, "rb");
  if (!f) {
    ADD_FAILURE() << "cannot open " << path;
    return {};
  }
  std::string text;
  char buf[4096];
  // fread may return less than a full buffer, so the loop appends just the n bytes it got and ends
  // when a read gives none.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  std::string error;
  std::optional<Json> j = ParseJson(text, &error);
  if (!j) ADD_FAILURE() << path << ": " << error;
  return j ? *j : Json{};
}

// Read once, on first use, and kept until the program ends, which is why Rows() and the tests can
// hold references into it.
const Json& File() {
  static const Json file = Read(CP_TARGETS_JSON);
  return file;
}

// The rows the build makes, and all of them: those and the targets the
// package format has folders for that nothing here builds, as targets.h
// holds them, in one order.
const Json& Rows() { return File().at("targets"); }
// The built rows come first and the package-only ones after them. EachFieldTheSame relies on this:
// an index below the size of Rows() means a row that is built here.
const Json::Array& AllRows() {
  static const Json::Array rows = [] {
    Json::Array all = Rows().array();
    for (const Json& row : File().at("packageOnly").array()) all.push_back(row);
    return all;
  }();
  return rows;
}

// A text field, nothing for null or absent; and a C++ field, nothing for nil.
std::optional<std::string> Text(const Json& v) {
  // With both overloads giving an optional, a null in the JSON equals a nil pointer in the header,
  // and two texts compare by content and not by address.
  return v.isString() ? std::optional<std::string>(v.string()) : std::nullopt;
}
std::optional<std::string> Text(const char* s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

// The spelling that targets.json uses for each format. With no default case, a compiler that warns
// about unhandled enumerators can point at a new one, and until it has a name here, "?" matches no
// row.
const char* FormatName(FileFormat f) {
  switch (f) {
    case FileFormat::Elf: return "elf";
    case FileFormat::Pe: return "pe";
    case FileFormat::MachO: return "macho";
  }
  return "?";
}

const char* RunnerName(Runner r) {
  switch (r) {
    case Runner::Native: return "native";
    case Runner::Wine: return "wine";
    case Runner::WineArm64: return "wine-arm64";
    case Runner::QemuUser: return "qemu-user";
    case Runner::None: return "none";
  }
  return "?";
}

// Comparing the two lists of names whole makes a missing, extra or moved target show up by name,
// which is easier to read than the field mismatches it would cause in the next test.
TEST(TargetRows, TheSameTargetsInTheSameOrder) {
  std::vector<std::string> json, header;
  for (const Json& row : AllRows()) json.push_back(row.at("name").string());
  for (const Target& t : kTargets) header.push_back(t.name);
  EXPECT_EQ(json, header);
}

TEST(TargetRows, EachFieldTheSame) {
  // Both tables are walked with one index below, so the test cannot go on with different lengths.
  ASSERT_EQ(AllRows().size(), std::size(kTargets));
  for (size_t i = 0; i < std::size(kTargets); ++i) {
    const Target& t = kTargets[i];
    const Json& row = AllRows()[i];
    SCOPED_TRACE(t.name);
    EXPECT_EQ(Text(row.at("name")), Text(t.name));
    EXPECT_EQ(Text(row.at("format")), Text(FormatName(t.format)));
    EXPECT_EQ(Text(row.at("machine")), Text(t.machine));
    // Checked first, since integer() is meant for a value that holds an integer.
    ASSERT_TRUE(row.at("wordBytes").isInteger());
    EXPECT_EQ(row.at("wordBytes").integer(), t.wordBytes);
    EXPECT_EQ(Text(row.at("folder")), Text(t.folder));
    EXPECT_EQ(Text(row.at("copyFolder")), Text(t.copyFolder));
    EXPECT_EQ(Text(row.at("preset")), Text(t.preset));
    EXPECT_EQ(Text(row.at("alsoRunsOn")), Text(t.alsoRunsOn));
    const Json& runner = row.at("runner");
    EXPECT_EQ(Text(runner.at("kind")), Text(RunnerName(t.runner)));
    std::vector<std::string> programs, listed;
    if (runner.at("programs").isArray())
      for (const Json& p : runner.at("programs").array()) programs.push_back(p.string());
    // The header keeps programs in an array of fixed size with nil in the unused places, while the
    // JSON lists just those there are. Dropping the nils makes the two comparable.
    for (const char* p : t.programs)
      if (p) listed.push_back(p);
    EXPECT_EQ(programs, listed);
    EXPECT_EQ(Text(runner.at("sysroot")), Text(t.sysroot));
    EXPECT_EQ(Text(runner.at("loader")), Text(t.loader));
    // The package-only rows' fields; a built row names no universal folder
    // and no Mach-O platform.
    EXPECT_EQ(Text(row.at("universalFolder")), Text(t.universalFolder));
    const Json& platform = row.at("machoPlatform");
    // A row without a platform counts as 0, the header's value for a target that has none.
    EXPECT_EQ(platform.isInteger() ? platform.integer() : 0, int64_t{t.machoPlatform});
    // Ties the format to the row's place: the package-only rows, which start where the built ones
    // end, are the Mach-O ones, and no built row is.
    EXPECT_EQ(t.format == FileFormat::MachO, i >= Rows().array().size());
  }
}

TEST(TargetRows, LegacyFoldersTheSame) {
  std::vector<std::string> json, header;
  for (const Json& row : File().at("legacyFolders").array())
    json.push_back(row.at("name").string() + " " + row.at("format").string());
  // Name and format are joined into one string, so a failure shows both, and the comparison covers
  // order and number as well.
  for (const LegacyFolder& l : kLegacyFolders) header.push_back(std::string(l.name) + " " + FormatName(l.format));
  EXPECT_EQ(json, header);
}

// The package format's folders, as its page lists them, with what each holds.
TEST(TargetRows, ThePackageFormatsFolders) {
  // role says how a folder relates to its targets: Home is a target's own folder, Copy repeats
  // what another holds, Universal joins several targets, and Legacy holds none. So windows-x86
  // appears under both Windows and WinUI x86.
  struct Want {
    const char* name;
    FolderRole role;
    std::vector<std::string> targets;
  };
  const Want wants[] = {
      {"Windows", FolderRole::Home, {"windows-x86"}},
      {"Windows x86-64", FolderRole::Home, {"windows-x86-64"}},
      {"Windows arm64", FolderRole::Home, {"windows-arm64"}},
      {"WinUI x86", FolderRole::Copy, {"windows-x86"}},
      {"WinUI x86-64", FolderRole::Copy, {"windows-x86-64"}},
      {"WinUI arm64", FolderRole::Copy, {"windows-arm64"}},
      {"Linux X86", FolderRole::Home, {"linux-x86"}},
      {"Linux x86-64", FolderRole::Home, {"linux-x86-64"}},
      {"Linux ARM", FolderRole::Home, {"linux-arm"}},
      {"Linux arm64", FolderRole::Home, {"linux-arm64"}},
      {"Mac x86-64", FolderRole::Home, {"mac-x86-64"}},
      {"Mac arm64", FolderRole::Home, {"mac-arm64"}},
      {"iOS Device", FolderRole::Home, {"ios-arm64"}},
      {"iOS Simulator", FolderRole::Home, {"ios-simulator-x86-64", "ios-simulator-arm64"}},
      {"Mac Universal", FolderRole::Universal, {"mac-x86-64", "mac-arm64"}},
      {"Mac Cocoa", FolderRole::Legacy, {}},
      {"Mac Carbon Mach-O", FolderRole::Legacy, {}},
  };
  // A folder added on one side only stops the test here, before the loop indexes both lists.
  ASSERT_EQ(std::size(wants), kPackageFolders.size());
  for (size_t i = 0; i < kPackageFolders.size(); ++i) {
    const PackageFolder& f = kPackageFolders[i];
    SCOPED_TRACE(wants[i].name);
    EXPECT_STREQ(f.name, wants[i].name);
    EXPECT_EQ(f.role, wants[i].role);
    std::vector<std::string> targets;
    // targetCount() limits the walk to the entries in use, so a legacy folder gives an empty list.
    for (size_t k = 0; k < f.targetCount(); ++k) targets.push_back(f.targets[k]->name);
    EXPECT_EQ(targets, wants[i].targets);
  }
}

TEST(TargetRows, ThisBuildIsTheRowItsPresetNames) {
  // CP_TARGET, the row the build system configured this tree for, is the
  // one that targets.h's own test of the compiler picks.
  EXPECT_STREQ(kThisTarget.name, CP_TARGET);
}

// CMakePresets.json: a configure preset's field, or a cache variable's
// value, as the preset or the first of its ancestors that sets it gives it.
class Presets {
 public:
  // Keeps a reference, so the JSON has to outlive this object, and the pointers that Find returns
  // lead into that same JSON.
  explicit Presets(const Json& all) : all_(all) {}

  // Gives nil when there is no list of that kind or no entry of that name, so callers test the
  // pointer before using it.
  const Json* Find(const char* kind, const std::string& name) const {
    if (!all_.at(kind).isArray()) return nullptr;
    for (const Json& p : all_.at(kind).array())
      if (p.at("name").isString() && p.at("name").string() == name) return &p;
    return nullptr;
  }

  // A value that is not a string counts as unset, and the search then moves on to the preset's
  // ancestors.
  std::optional<std::string> Field(const std::string& preset, const std::string& key) const {
    return Inherited(preset, [&](const Json& p) { return Text(p.at(key)); });
  }

  // A cache variable can be written as a plain string or as an object with a type and a value.
  // Both forms give the value.
  std::optional<std::string> Cache(const std::string& preset, const std::string& var) const {
    return Inherited(preset, [&](const Json& p) {
      const Json& v = p.at("cacheVariables").at(var);
      return v.isObject() ? Text(v.at("value")) : Text(v);
    });
  }

 private:
  // Searches depth first: the preset itself, then each parent with all its ancestors in the order
  // listed. For a preset that inherits a and then b, whatever a or its ancestors set wins over b.
  template <class Get>
  std::optional<std::string> Inherited(const std::string& name, const Get& get,
                                       int depth = 0) const {
    const Json* p = Find("configurePresets", name);
    // The depth limit ends the search if presets inherit from each other in a circle. An unknown
    // parent simply gives nothing.
    if (!p || depth > 16) return std::nullopt;
    if (std::optional<std::string> v = get(*p)) return v;
    // inherits may be one name or a list of names, and both end up in the same vector. A preset
    // without it has no parents to try.
    const Json& parents = p->at("inherits");
    std::vector<std::string> names;
    if (parents.isString()) names.push_back(parents.string());
    if (parents.isArray())
      for (const Json& n : parents.array()) names.push_back(n.string());
    for (const std::string& parent : names)
      if (std::optional<std::string> v = Inherited(parent, get, depth + 1)) return v;
    return std::nullopt;
  }

  const Json& all_;
};

TEST(TargetRows, EachPresetBuildsItsRow) {
  // Kept in a local for the whole test, because presets and the configure pointer below refer into
  // it.
  const Json all = Read(CP_PRESETS_JSON);
  const Presets presets(all);
  for (const Json& row : Rows().array()) {
    const std::string name = row.at("name").string(), preset = row.at("preset").string();
    SCOPED_TRACE(name + ", preset " + preset);
    const Json* configure = presets.Find("configurePresets", preset);
    ASSERT_NE(configure, nullptr);
    // A hidden preset can only be inherited from, not configured. Leaving the field out is as good
    // as false.
    EXPECT_FALSE(configure->at("hidden").isBool() && configure->at("hidden").boolean());
    EXPECT_EQ(presets.Cache(preset, "CP_TARGET"), name);
    const std::optional<std::string> file = Text(row.at("toolchain").at("file"));
    // Compared as written, with ${sourceDir} unexpanded. A row without a toolchain file requires
    // that neither the preset nor its ancestors name one.
    EXPECT_EQ(presets.Field(preset, "toolchainFile"),
              file ? std::optional<std::string>("${sourceDir}/" + *file) : std::nullopt);
    if (file) {
      // Opened only to show that the file is there, since matching names would not reveal one that
      // was moved or deleted.
      std::FILE* f = OpenFile(std::string(CP_SOURCE_DIR) + "/" + *file, "rb");
      EXPECT_NE(f, nullptr) << *file;
      if (f) std::fclose(f);
    }
    // build/<preset>: where packaging and plugin-host's package mode look.
    const std::optional<std::string> dir = presets.Field(preset, "binaryDir");
    // A preset may spell out its own name, while one that inherits the field usually gets it
    // through ${presetName}. Nothing is expanded here, so both spellings are accepted.
    EXPECT_TRUE(dir == "${sourceDir}/build/" + preset || dir == "${sourceDir}/build/${presetName}")
        << dir.value_or("none");
    // The build and test presets have to carry the configure preset's name and point back to it,
    // so that one name works for all three steps.
    for (const char* kind : {"buildPresets", "testPresets"}) {
      const Json* p = presets.Find(kind, preset);
      EXPECT_TRUE(p && Text(p->at("configurePreset")) == preset) << kind;
    }
  }
}

}  // namespace
}  // namespace testhost
