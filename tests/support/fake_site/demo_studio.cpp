// The demonstration site's studio: the creator's account, the reference
// data, projects and every change the editor makes, invitations, taking
// over a mod from another site and package imports.

#include "demo_site.hpp"

namespace orbel::fake::demo {
namespace {

// A package import: the token of the preview and what was read of the
// multipart body.
Reply import_package(State& state, Call& call) {
  auto parts = call.request.form();
  if (!parts) return Reply::error(400, "bad_request", "Corps multipart illisible : " + parts.error());
  Json received = Json::array();
  for (const auto& part : *parts) {
    Json item = Json::object();
    item["name"] = part.name;
    if (part.filename) item["filename"] = *part.filename;
    item["size"] = part.content.size();
    received.push_back(std::move(item));
  }
  const std::string token = state.fresh_token("import-");
  return Reply::ok(Json{{"token", token}, {"parts", std::move(received)}});
}

}  // namespace

void add_studio_routes(Router& router) { router.add("POST", "studio/import", import_package); }

}  // namespace orbel::fake::demo
