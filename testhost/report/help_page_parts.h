// The help page in parts: the page and its head (help_page.cpp), what each
// member answers (help_answers.cpp), how like members differ
// (help_differences.cpp), and the sections of the classes and the other
// registrations (help_sections.cpp).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "report/help_page.h"
#include "report/html_page.h"
#include "report/report.h"

namespace testhost::help {

std::string Code(const std::string& s);
std::string Lower(std::string s);
std::string Plural(size_t n, const char* one, const char* many);

// What each member answered, by the exercise's calls.
class Answers {
 public:
  explicit Answers(const std::vector<CallRecord>& calls);
  std::string property(const ClassView& c, const PropertyView& p, bool shared) const;
  std::string method(const ClassView& c, const MethodView& m, bool shared,
                     CallKind call = CallKind::None) const;
  static std::string Assignment(const CallRecord* set, bool shared,
                                const std::optional<TypeRef>& type);

 private:
  using Key = std::tuple<std::string, CallKind, std::string>;
  const CallRecord* find(const std::string& cls, CallKind call,
                         const std::string& member) const;
  std::map<Key, const CallRecord*> index_;  // the first call of each member
};

// The page of one report, written section by section.
class Page {
 public:
  Page(const Report& r, const CheckMatrix& checks);
  std::string render();

 private:
  // The page and its head: anchors, title, introduction, index, footer.
  void planOthers();
  void otherHeading(const std::string& html);
  bool anyKnown() const;
  std::string link(const std::string& cls) const;
  void intro();
  std::string otherCounts() const;
  void index();
  std::string superclass(const ClassView& c) const;
  void row(const std::string& declaration, const std::string& answer);
  void footer();

  // How like members differ.
  struct Entry {
    size_t cls;
    std::string name, declaration, answer;
  };
  std::vector<Entry> entries() const;
  void likeMembers(const std::vector<Entry>& all);
  void arrayResults(const std::vector<Entry>& all);
  std::string arrayItem(const Entry& e) const;
  void differences();

  // The sections: problems, classes, the other registrations.
  void problems();
  // Each fault and problem of the run beside the member it happened in: the
  // rows after the member's row; a class's own constructor's or destructor's,
  // and the class's problems that name no member, at the top of its section.
  void faultRows(const std::string& cls, const std::string& member, size_t columns);
  void classFaults(const ClassView& c);
  void section(const ClassView& c, size_t i);
  void properties(const char* title, const ClassView& c, const std::vector<PropertyView>& v,
                  bool shared);
  void methods(const char* title, const ClassView& c, const std::vector<MethodView>& v,
               bool shared, CallKind call = CallKind::None);
  void events(const std::vector<EventView>& v);
  void constants(const std::vector<ConstantView>& v);
  void declarations(const char* title, const std::vector<std::string>& v);
  template <class T>
  static std::vector<std::string> DeclarationsOf(const std::vector<T>& v) {
    std::vector<std::string> out;
    for (const T& x : v) out.push_back(x.declaration);
    return out;
  }
  static std::string PropertyLine(const PropertyView& p);
  static std::string Joined(const std::vector<std::string>& v);
  static std::vector<std::string> EnumLines(const std::vector<EnumView>& v);
  static std::vector<std::string> StructureLines(const std::vector<StructureView>& v);
  void classExtras(const ClassView& c);
  void attributes(const std::vector<AttributeView>& v);
  static std::string Qualified(const std::string& scope, const std::string& name);
  void kindSection(const ClassView& c);
  void interfaceSection(const InterfaceView& i);
  void moduleSection(const ModuleView& m);
  void otherKinds();

  const Report& r_;
  const CheckMatrix& checks_;
  std::vector<const FaultReport*> faults_;  // the member faults, or the one that ended the run
  const std::vector<CallRecord> calls_;
  Answers answers_;
  std::vector<std::string> anchors_;
  std::set<std::string> ids_ = {"top", "differences", "problems", "checks"};
  std::map<std::string, std::string> anchorByName_;
  std::vector<std::pair<std::pair<std::string, std::string>, std::string>> others_;
  size_t next_ = 0;
  std::string out_;
};

}  // namespace testhost::help
