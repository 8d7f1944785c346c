// "How like members differ": members of one name that answer differently in
// several classes, and the array results that answer nil or a new array.
#include <cctype>
#include <map>
#include <set>

#include "report/help_page_parts.h"

namespace testhost::help {

// Goes through the surface's classes in order, instance members before shared ones, and the tables
// below keep that order. An entry holds its class as an index, so two classes of one name stay
// apart.
std::vector<Page::Entry> Page::entries() const {
  std::vector<Entry> v;
  const auto& cs = r_.surface.classes;
  for (size_t i = 0; i < cs.size(); ++i) {
    auto props = [&](const std::vector<PropertyView>& ps, bool shared) {
      for (const PropertyView& p : ps)
        v.push_back({i, p.name, p.name + " as " + p.type, answers_.property(cs[i], p, shared)});
    };
    auto methods = [&](const std::vector<MethodView>& ms, bool shared) {
      // A method whose declaration did not parse takes the whole declaration as its name, so it
      // groups only with entries of the same text.
      for (const MethodView& m : ms)
        v.push_back({i, m.parsed ? m.parsed->name : m.declaration, m.declaration,
                     answers_.method(cs[i], m, shared)});
    };
    props(cs[i].properties, false);
    methods(cs[i].methods, false);
    props(cs[i].sharedProperties, true);
    methods(cs[i].sharedMethods, true);
  }
  return v;
}

// Members of one name in several classes that answer differently, with the
// members whose names continue that name ("runModal", "runModalForTypes").
void Page::likeMembers(const std::vector<Entry>& all) {
  // The groups point into `all`, which must not change meanwhile. The map sorts its keys, so
  // `order` keeps the names as they first appeared.
  std::map<std::string, std::vector<const Entry*>> byName;
  std::vector<std::string> order;
  for (const Entry& e : all) {
    auto& group = byName[Lower(e.name)];
    if (group.empty()) order.push_back(Lower(e.name));
    group.push_back(&e);
  }
  bool any = false;
  for (const std::string& key : order) {
    const auto& group = byName[key];
    std::set<size_t> classes;
    std::set<std::string> answers;
    for (const Entry* e : group) classes.insert(e->cls), answers.insert(e->answer);
    // Both conditions are needed: overloads that differ within one class make no table, nor do
    // several classes that all answer alike.
    if (classes.size() < 2 || answers.size() < 2) continue;
    if (!any) out_ += "<h3>Members of the same name that answer differently</h3>\n";
    any = true;
    // Kin begins with the key and goes on with a capital: for "runmodal", "runModalForTypes" has
    // 'F' at index 8 and counts, while "runModality" has 'i' there and does not.
    auto kin = [&](const Entry& e) {
      return e.name.size() > key.size() &&
             SameName(std::string_view(e.name).substr(0, key.size()), key) &&
             std::isupper(static_cast<unsigned char>(e.name[key.size()]));
    };
    bool anyKin = false;
    for (const Entry& e : all) anyKin = anyKin || kin(e);
    out_ += "<p>" + Code(group[0]->name) + (anyKin ? " and its kin" : "") + ":</p>\n";
    out_ += "<table>\n<tr><th>Class</th><th>Declaration</th><th>Answers</th></tr>\n";
    for (const Entry& e : all) {
      // Runs over all entries, not just the group, so that kin are listed too, in page order among
      // the exact matches.
      if (!SameName(e.name, key) && !kin(e)) continue;
      out_ += "<tr><td>" + link(r_.surface.classes[e.cls].name) + "</td><td class=\"decl\">" +
              Code(e.declaration) + "</td><td>" + HtmlEscape(e.answer) + "</td></tr>\n";
    }
    out_ += "</table>\n";
  }
  if (!any) out_ += "<p>Members of the same name answer alike in every class.</p>\n";
}

// Array results: the ones that answer nil and the ones that answer a new array.
void Page::arrayResults(const std::vector<Entry>& all) {
  std::vector<const Entry*> nil, fresh;
  for (const Entry& e : all) {
    std::string error;
    auto d = ParseDeclaration(e.declaration, &error);
    if (!d || !d->result || !d->result->isArray) continue;
    // rfind at position 0 tests only the start of the answer. Nil is tested first and wins; an
    // answer that fits neither test is left out.
    if (e.answer.rfind("nil", 0) == 0 || e.answer.rfind("reads nil", 0) == 0) nil.push_back(&e);
    else if (e.answer.find("a new ") != std::string::npos) fresh.push_back(&e);
  }
  if (nil.empty() && fresh.empty()) return;
  out_ += "<h3>Array results</h3>\n<table>\n<tr><th>Answers nil</th>"
          "<th>Answers a new array</th></tr>\n<tr><td>";
  for (const Entry* e : nil) out_ += arrayItem(*e);
  out_ += "</td><td>";
  for (const Entry* e : fresh) out_ += arrayItem(*e);
  out_ += "</td></tr>\n</table>\n";
}

std::string Page::arrayItem(const Entry& e) const {
  return link(r_.surface.classes[e.cls].name) + " " + Code(e.declaration) + "<br>\n";
}

void Page::differences() {
  out_ += "<h2 id=\"differences\">How like members differ</h2>\n<div class=\"note\">\n";
  const std::vector<Entry> all = entries();
  likeMembers(all);
  arrayResults(all);
  out_ += "</div>\n";
}

}  // namespace testhost::help
