#pragma once
// The options of install_project as the page sends them, all eight keys,
// with some replaced.

#include <string>

#include "orbel/base/json.hpp"

namespace orbel::testing {

inline Json install_options(const std::string& code, const Json& changes = Json::object()) {
  Json o{{"code", code},
         {"version_id", nullptr},
         {"allow_code", false},
         {"target_override", nullptr},
         {"allow_conflicts", false},
         {"variant_id", nullptr},
         {"manual", false},
         {"accept_terms", true}};
  for (const auto& [k, v] : changes.items()) o[k] = v;
  return o;
}

}  // namespace orbel::testing
