// The text report's parts: a table of aligned columns, the blocks of the
// surface (report_text_surface.cpp) and the exercise (report_text_exercise.cpp).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "report/report.h"

namespace testhost::text {

// Rows of cells printed in columns as wide as their widest cell; the last
// cell of a row is not padded and widens no column, so a shorter row can
// carry a long note under the columns of the rows above it.
class Table {
 public:
  explicit Table(std::string indent) : indent_(std::move(indent)) {}
  void row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  bool empty() const { return rows_.empty(); }
  void print(std::string* out) const {
    std::vector<size_t> width;
    for (const auto& r : rows_)
      for (size_t i = 0; i + 1 < r.size(); ++i) {
        if (width.size() <= i) width.push_back(0);
        width[i] = std::max(width[i], r[i].size());
      }
    for (const auto& r : rows_) {
      std::string line = indent_;
      for (size_t i = 0; i < r.size(); ++i) {
        line += r[i];
        if (i + 1 < r.size()) line.append(width[i] - r[i].size() + 2, ' ');
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      *out += line + "\n";
    }
  }

 private:
  std::string indent_;
  std::vector<std::vector<std::string>> rows_;
};

inline const char* YesNo(bool b) { return b ? "yes" : "no"; }

inline std::string Join(const std::vector<std::string>& v, const char* sep) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) s += (i ? sep : "") + v[i];
  return s;
}

void ClassText(const ClassView& c, std::string* out);
void InterfaceText(const InterfaceView& i, std::string* out);
void ModuleText(const ModuleView& m, std::string* out);
void MethodsText(const char* title, const std::vector<MethodView>& v, std::string* out);
void EnumsText(const char* title, const std::vector<EnumView>& v, std::string* out);
void StructuresText(const char* title, const std::vector<StructureView>& v, std::string* out);
void FunctionRecordText(const FunctionRecordView& f, size_t index, std::string* out);
void ExerciseText(const std::vector<CallRecord>& calls, std::string* out);

}  // namespace testhost::text
