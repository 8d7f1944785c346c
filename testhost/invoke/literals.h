// Literals of the host language, as declarations write them: integers in
// decimal, &h, &o and &b, floating literals, &c colours and quoted texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "invoke/declaration.h"

namespace testhost::parsing {

bool ParseInteger(std::string_view text, int64_t* value);
bool ParseRadix(std::string_view text, int64_t* value);
bool ParseIntegerLiteral(std::string_view text, int64_t* value);
bool ParseReal(std::string_view text, double* value);
bool ParseColorLiteral(std::string_view text, int64_t* value);
bool ParseQuoted(std::string_view text, std::string* out);
bool Fits(int64_t v, IntegerForm f, bool radix);

}  // namespace testhost::parsing
