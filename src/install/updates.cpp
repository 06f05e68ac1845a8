// check_updates: the web API decides which installed projects have a newer
// version; the back end only describes what is installed.

#include <algorithm>

#include "orbel/core/dispatcher.hpp"
#include "orbel/core/settings.hpp"
#include "orbel/install/install.hpp"
#include "orbel/install/installed.hpp"
#include "orbel/web/api.hpp"

namespace orbel {

// Builds {"installed": [...]} with one item per record, in list order; "beta" is true when the
// record's code appears anywhere in the settings' beta list.
Json update_check_body(const std::vector<Installed>& list, const std::vector<std::string>& beta) {
  Json items = Json::array();
  for (const auto& record : list) {
    Json item = Json::object();
    item["beta"] = std::find(beta.begin(), beta.end(), record.code) != beta.end();
    item["code"] = record.code;
    item["variant"] = record.variant;
    item["version"] = record.version;
    items.push_back(std::move(item));
  }
  Json body = Json::object();
  body["installed"] = std::move(items);
  return body;
}

namespace {

CommandResult check_updates(App& app, const Args&) {
  const auto list = load_installed();
  // With nothing installed the API is not called and the answer is an empty array.
  if (list.empty()) return Answer(Json::array());
  const Settings settings = load_settings();
  auto reply = api_request("POST", app.state->api, "updates", {}, update_check_body(list, settings.beta));
  // A failed request returns its error unchanged; on success the server's data is passed on as the
  // answer without being checked.
  if (!reply) return std::unexpected(std::move(reply.error()));
  return Answer(std::move(reply->data));
}

}  // namespace

ORBEL_COMMAND("check_updates", check_updates);

}  // namespace orbel
