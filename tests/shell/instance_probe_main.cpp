// orbel-instance-probe [ARGS...]: starts like the program does, without a
// window. The first start prints "ready", then for each later start the
// hand-over, the events the page would get and the pending link, then "done".
// A later start hands over and exits 0. SIGTERM ends the first one.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "orbel/core/deep_link.hpp"
#include "orbel/shell/single_instance.hpp"

namespace {

std::mutex out_mu;

void line(const std::string& text) {
  std::lock_guard g(out_mu);
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

class Sink final : public orbel::EventSink {
 public:
  void deliver(std::string_view name, const std::string& payload) override {
    line("event " + std::string(name) + " " + payload);
  }
};

class Window final : public orbel::WindowControl {
 public:
  void restore_show_focus() override { line("window restored"); }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  auto claimed = orbel::shell::claim_instance("com.kavrin.zediverarevov",
                                              {std::filesystem::current_path().string(), args});
  if (!claimed) {
    line("error " + claimed.error());
    return 2;
  }
  if (auto* second = std::get_if<orbel::shell::SecondInstance>(&*claimed)) {
    line(second->handed_over ? "handed over" : "no answer");
    return 0;
  }
  auto& server = std::get<std::unique_ptr<orbel::shell::InstanceServer>>(*claimed);

  orbel::AppState state;
  Sink sink;
  Window window;
  orbel::App app{&state, nullptr, &sink, &window};
  orbel::DeepLinkPlugin plugin({"zediverarevov"});
  plugin.take_arguments(args, false);
  if (auto links = plugin.current()) state.pending_link.value = links->front();
  plugin.listen([&](std::string_view payload) { orbel::deep_link_listener(app, payload); });

  std::mutex ui;  // the callbacks run one at a time, as on a UI thread
  server->start([&](orbel::shell::Handover h) {
    std::lock_guard g(ui);
    line("handover " + orbel::dump_compact(orbel::Json(h.args)));
    orbel::single_instance_callback(app, plugin, h.args, h.working_dir);
    std::optional<std::string> pending;
    {
      std::lock_guard p(state.pending_link.mu);
      pending = state.pending_link.value;
    }
    line("pending " + (pending ? orbel::dump_compact(orbel::Json(*pending)) : std::string("null")));
    line("done");
  });
  line("ready");
  int sig = 0;
  sigwait(&set, &sig);
  server->release();
  return 0;
}
