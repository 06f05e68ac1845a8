#pragma once
// The command dispatcher: one table names every command, the arguments it
// reads (in order) and where it runs. Subsystems bind their handlers to it;
// a command nobody bound answers `unsupported`.

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orbel/base/json.hpp"
#include "orbel/core/app_state.hpp"
#include "orbel/core/error.hpp"

namespace orbel {

enum class ArgKind {
  Text,
  OptText,
  Bool,
  U32,
  TextList,
  JsonValue,
  OptJson,
  OptStringMap,
  UploadFiles,
  InstallOptions,
};

enum class RunsOn { Ui, Task, TaskBlocking };

struct ArgSpec {
  std::string_view name;
  ArgKind kind;
};

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;
  RunsOn runs;
};

const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(std::string_view name);

// The arguments as read: every declared key present, optional ones that were
// absent or null hold null.
class Args {
 public:
  explicit Args(Json values) : values_(std::move(values)) {}
  const Json& json() const { return values_; }
  const Json& at(std::string_view key) const { return values_.at(std::string(key)); }
  const std::string& text(std::string_view key) const { return at(key).get_ref<const std::string&>(); }
  std::optional<std::string> opt_text(std::string_view key) const;
  bool boolean(std::string_view key) const { return at(key).get<bool>(); }
  std::uint32_t u32(std::string_view key) const { return at(key).get<std::uint32_t>(); }
  std::vector<std::string> text_list(std::string_view key) const { return at(key).get<std::vector<std::string>>(); }

 private:
  Json values_;
};

// A call's payload: a JSON value, or raw bytes (refused by every command that
// has arguments).
struct RawPayload {
  std::string bytes;
};
using Payload = std::variant<Json, RawPayload>;

// What the page's call settles with: a value, or a rejection (the error object
// or a plain JSON string).
using Outcome = std::expected<Answer, Json>;
using Resolver = std::function<void(Outcome)>;

using Handler = std::function<CommandResult(App&, const Args&)>;

// Reads a structured argument kind (upload files, install options); gives the
// value to store, or the reader's message ("invalid type: ..., expected ...").
using KindReader = std::function<std::expected<Json, std::string>(const Json&)>;

// Handlers and kind readers registered by the subsystems at start; every
// Dispatcher binds them unless told to start empty.
struct CommandRegistration {
  CommandRegistration(std::string_view name, Handler handler);
  CommandRegistration(ArgKind kind, KindReader reader);
};

// Work a subsystem does once the application is up, before the first
// command (the installer finishes an install a crash cut short). Run by every
// Dispatcher that binds the registered handlers, on the thread that makes it.
using StartStep = std::function<void(App&)>;
struct StartStepRegistration {
  explicit StartStepRegistration(StartStep step);
};

#define ORBEL_CONCAT_INNER(a, b) a##b
#define ORBEL_CONCAT(a, b) ORBEL_CONCAT_INNER(a, b)
// ORBEL_COMMAND("installed_list", installed_list_handler);
#define ORBEL_COMMAND(name, handler) \
  static const ::orbel::CommandRegistration ORBEL_CONCAT(orbel_command_, __LINE__) { name, handler }
#define ORBEL_ARG_READER(kind, reader) \
  static const ::orbel::CommandRegistration ORBEL_CONCAT(orbel_reader_, __LINE__) { kind, reader }
#define ORBEL_START_STEP(step) \
  static const ::orbel::StartStepRegistration ORBEL_CONCAT(orbel_start_step_, __LINE__) { step }

class Dispatcher {
 public:
  enum class Bind { Registered, Nothing };
  // Also makes the runtime's shutdown set every install's cancel flag first.
  explicit Dispatcher(App& app, Bind bind = Bind::Registered);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Throws std::invalid_argument for a name outside the table.
  void bind(std::string_view name, Handler handler);
  void set_kind_reader(ArgKind kind, KindReader reader);
  bool is_bound(std::string_view name) const;

  // Settles `resolve` exactly once. UI commands settle before this returns;
  // tasks settle later from a runtime thread. Returns false (and rejects with
  // "Command {} not found") for an unknown name. A handler that throws, on any
  // thread, answers `internal` as a blocking body that throws does.
  bool invoke(std::string_view name, Payload payload, Resolver resolve);

  // Reads one command's arguments; the plain-text rejection on failure.
  std::expected<Args, std::string> read_args(const CommandSpec& spec, const Payload& payload) const;

 private:
  void run(const CommandSpec& spec, const Payload& payload, const Resolver& resolve);
  Outcome outcome_of(const CommandSpec& spec, const Payload& payload);

  App& app_;
  std::uint64_t shutdown_hook_ = 0;
  std::vector<Handler> handlers_;  // parallel to command_table()
  std::vector<KindReader> kind_readers_;
};

// The wording of argument errors, kept in one place.
std::string missing_key_text(std::string_view command, std::string_view arg);
std::string wrong_type_text(std::string_view command, std::string_view arg, std::string_view reader_message);
std::string bytes_payload_text(std::string_view command, std::string_view arg);
std::string not_found_text(std::string_view command);
std::string invalid_type_message(const Json& found, std::string_view expected);

}  // namespace orbel
