/*
 * Checks a project code: 4 to 32 ASCII letters, digits, hyphens or underscores.
 */
#include "orbel/base/text.hpp"

namespace orbel {

bool valid_project_code(std::string_view text) {
  if (text.size() < 4 || text.size() > 32) return false;
  for (char c : text) {
    if (!is_ascii_alnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

}  // namespace orbel
