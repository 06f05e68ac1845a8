// orbel-invoke: runs one command through the real dispatcher, headless.
//
//   orbel-invoke [--events] [--out FILE] COMMAND [JSON-ARGS]

#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "orbel/base/json.hpp"
#include "orbel/core/app_state.hpp"
#include "orbel/core/dispatcher.hpp"
#include "orbel/web/api.hpp"

namespace {

// Event sink that, when built with true, writes each event to standard output as one compact JSON
// line holding its name and payload; when built with false it drops every event.
class PrintingSink final : public orbel::EventSink {
 public:
  explicit PrintingSink(bool print) : print_(print) {}
  void deliver(std::string_view name, const std::string& payload) override {
    if (!print_) return;
    auto parsed = orbel::parse_json(payload);
    orbel::Json line = orbel::Json::object();
    line["event"] = std::string(name);
    // A payload that does not parse as JSON is kept as a JSON string, so each printed line is
    // still valid JSON.
    line["payload"] = parsed ? *parsed : orbel::Json(payload);
    // The lock keeps each line whole if events arrive from more than one thread.
    std::lock_guard g(mu_);
    std::cout << orbel::dump_compact(line) << std::endl;
  }

 private:
  bool print_;
  std::mutex mu_;
};

int usage() {
  std::cerr << "usage: orbel-invoke [--events] [--out FILE] COMMAND [JSON-ARGS]\n";
  return 2;
}

}  // namespace

// Exit codes: 2 for bad usage or arguments that are not JSON, 1 when the client, the command or
// the output file fails, 0 otherwise, and --help also exits 0. The first bare argument is the
// command, the second its JSON arguments, and a third is refused.
int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  bool events = false;
  std::optional<std::string> out_file;
  std::optional<std::string> command;
  std::optional<std::string> args_text;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--events") {
      events = true;
    } else if (a == "--out") {
      if (++i >= argc) return usage();
      out_file = argv[i];
    } else if (a == "--help" || a == "-h") {
      usage();
      return 0;
    } else if (!command) {
      command = a;
    } else if (!args_text) {
      args_text = a;
    } else {
      return usage();
    }
  }
  if (!command) return usage();

  orbel::JsonPayload payload{orbel::Json::object(), {}};
  if (args_text) {
    auto parsed = orbel::parse_payload(*args_text);
    if (!parsed) {
      std::cerr << "orbel-invoke: the arguments are not JSON: " << parsed.error() << "\n";
      return 2;
    }
    payload = std::move(*parsed);
  }

  orbel::AppState state;
  auto client = orbel::make_api_client();
  if (!client) {
    std::cerr << "client HTTP " << client.error() << "\n";
    return 1;
  }
  state.api = std::move(*client);
  orbel::Runtime runtime;
  PrintingSink sink(events);
  orbel::App app{&state, &runtime, &sink, nullptr};
  orbel::Dispatcher dispatcher(app);

  std::mutex mu;
  std::condition_variable cv;
  std::optional<orbel::Outcome> outcome;
  // The answer comes through the callback, possibly on another thread, so main blocks on the
  // condition variable; the predicate also covers a callback that ran before the wait began.
  dispatcher.invoke(*command, payload, [&](orbel::Outcome o) {
    std::lock_guard g(mu);
    outcome = std::move(o);
    cv.notify_all();
  });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return outcome.has_value(); });
  }
  // A game started here is not watched past the answer: its session ends
  // with this program.
  state.gate->close();

  // A failed outcome prints its error JSON on standard output, not on standard error.
  if (!*outcome) {
    std::cout << orbel::dump_pretty(outcome->error()) << std::endl;
    return 1;
  }
  const orbel::Answer& answer = **outcome;
  if (const auto* bytes = std::get_if<orbel::Bytes>(&answer)) {
    if (!out_file) {
      std::cerr << "orbel-invoke: the answer is " << bytes->data.size() << " raw bytes; use --out FILE\n";
      return 1;
    }
    std::ofstream f(*out_file, std::ios::binary);
    f.write(bytes->data.data(), static_cast<std::streamsize>(bytes->data.size()));
    // This check also catches an open that failed, since write then does nothing and the stream
    // stays failed.
    if (!f) {
      std::cerr << "orbel-invoke: cannot write " << *out_file << "\n";
      return 1;
    }
    std::cout << "{\"bytes\": " << bytes->data.size() << "}" << std::endl;
    return 0;
  }
  std::cout << orbel::dump_pretty(std::get<orbel::Json>(answer)) << std::endl;
  return 0;
}
