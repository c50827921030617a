// Readable, stable names for parameterised cases: GoogleTest takes only
// letters, digits and '_', so a case's own text has every other character
// replaced by '_' (SBBASE=240 becomes SBBASE_240).
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace test_names {

inline std::string case_name(std::string_view text) {
  std::string name;
  for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

}  // namespace test_names
