#pragma once
// The window program: start-up, the web view, the command bridge and the
// shell's plugins. Only this folder links GTK and WebKit.

#include <string>
#include <vector>

#include "orbel/base/json.hpp"
#include "orbel/shell/assets.hpp"

namespace orbel::shell {

struct WindowConfig {
  std::string label = "main";
  std::string title = "Orbel Launcher";
  int width = 1280, height = 800;
  int min_width = 960, min_height = 620;
  double red = 13, green = 17, blue = 23, alpha = 255;
};

// What the shell needs before it opens anything; fixed at build time.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig window;
  const AssetTable* assets = nullptr;
  std::string policy;  // without the script hashes
  Json plugins;        // configuration by plugin name
};

AppContext generate_context(const AssetTable& assets);

struct RunOptions {
  const AssetTable* page = nullptr;
  bool console_to_stdout = false;  // the page's console messages (tests)
  // Prints one line on stderr once the page has left its splash: "page ready:
  // sign-in", "page ready: shell <route>" or "page ready: failed: <text>"
  // (scripts/demo and the window tests wait for it).
  bool report_page = false;
  // Test builds: the view is handed to WebKitWebDriver ("--automation").
  bool automation = false;
  // The page the window opens first.
  std::string start_path = "/index.html";
};

// Returns the process's exit status.
int run(int argc, char** argv, const RunOptions& options);

}  // namespace orbel::shell
