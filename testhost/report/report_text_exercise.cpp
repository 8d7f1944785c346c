// The exercise as text: one row per call, with what it left in by-reference
// arguments and what it raised below it.
#include "report/report_text_parts.h"

namespace testhost::text {

namespace {

// A result as a terminal line shows it: handles briefly, addresses left out.
std::string ResultText(const CallRecord& c) {
  const std::string type = ResultTypeName(c.resultType);
  if (!c.resultType) return type;
  const std::string kind = type + " ";
  std::string v = c.value.dump(-1);
  if (c.value.isNull()) return kind + "nil";
  if (c.value.isObject()) {
    const Json::Object& o = c.value.object();
    auto field = [&](const char* k) { return o.count(k) ? o.at(k).dump(-1) : "?"; };
    const std::string h = field("handle");
    if (h == "\"string\"") {
      std::string t = field("text");
      return kind + (t.size() > 60 ? t.substr(0, 57) + "...\"" : t);
    }
    if (h == "\"array\"")
      return kind + "array of type " + field("elementType") + ", upper bound " +
             field("upperBound");
    if (h == "\"object\"" && o.count("variant") && o.at("variant").isObject()) {
      const Json::Object& var = o.at("variant").object();
      auto part = [&](const char* k) { return var.count(k) ? var.at(k).dump(-1) : "?"; };
      std::string value = var.count("bytes") ? part("size") + " bytes" : part("value");
      if (value.size() > 60) value = value.substr(0, 57) + "...";
      return kind + "variant " + (var.count("type") && var.at("type").isString() ? var.at("type").string() : "?") +
             " " + value;
    }
    if (h == "\"object\"") return kind + "object " + field("class");
    return kind + "no host handle " + Hex(c.bits);
  }
  return kind + v + "  (" + Hex(c.bits) + ")";
}

}  // namespace

// One row per call; what a call left in by-reference arguments and any
// exception it raised go on lines of their own below it.
void ExerciseText(const std::vector<CallRecord>& calls, std::string* out) {
  *out += "\nexercise (" + std::to_string(calls.size()) + " calls)\n";
  Table t("  ");
  t.row({"class", "call", "result", "member"});
  for (const CallRecord& c : calls) {
    std::string result = ResultText(c);
    if (c.readBack) {
      const std::string kept = c.kept.dump(-1);
      result += kept == "true" ? ", kept" : kept == "false" ? ", not kept" : ", kept?";
    }
    t.row({c.cls, CallKindName(c.call), result, c.declaration ? *c.declaration : c.member});
    if (!c.byref.empty())
      t.row({"", "", "  by reference after the call: " +
                         Json(Json::Array(c.byref.begin(), c.byref.end())).dump(-1)});
    if (c.raised.isObject()) {
      const Json::Object& o = c.raised.object();
      t.row({"", "", "  raised " + (o.at("class").isNull() ? "?" : o.at("class").string()) +
                         " " + o.at("message").dump(-1) + ", ErrorNumber " +
                         o.at("errorNumber").dump(-1)});
    }
  }
  t.print(out);
}

}  // namespace testhost::text
