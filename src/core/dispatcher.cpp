/*
 * Routes a named call from the page to its handler. find_command looks the name up in a fixed
 * table built once. read_args checks the payload against the command's declared arguments. The
 * handler then runs on the caller's thread, in a spawned runtime task, or as a blocking runtime
 * body, as the command's RunsOn says. Static registration objects gather handlers, kind readers
 * and start steps into one process-wide registry, which each Dispatcher copies in at construction
 * unless it is built with Bind::Nothing. Every failure, from an unknown name to a thrown
 * exception, reaches the caller as a rejected Outcome through the resolver.
 */
#include "orbel/core/dispatcher.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "orbel/base/json_read.hpp"
#include "orbel/base/threads.hpp"
#include "orbel/core/error.hpp"

namespace orbel {
namespace {

using K = ArgKind;
using R = RunsOn;

// Room for a reader's own wording around a value it quotes.
constexpr std::size_t kReaderMessageLimit = 3 * kEchoLimit;

// The position of each entry is its handler's index in Dispatcher::handlers_, the argument list is
// the order read_args checks keys in, and the last field picks the thread the handler runs on.
std::vector<CommandSpec> build_table() {
  return {
      {"api_get", {{"path", K::Text}, {"query", K::OptStringMap}}, R::Task},
      {"api_send", {{"method", K::Text}, {"path", K::Text}, {"body", K::OptJson}}, R::Task},
      {"api_upload",
       {{"id", K::Text}, {"path", K::Text}, {"fields", K::OptStringMap}, {"files", K::UploadFiles}},
       R::Task},
      {"library_set", {{"code", K::Text}, {"add", K::Bool}}, R::Task},
      {"auth_login", {{"email", K::Text}, {"password", K::Text}}, R::Task},
      {"auth_device_start", {}, R::Task},
      {"auth_device_poll", {}, R::Task},
      {"auth_device_cancel", {}, R::Ui},
      {"auth_logout", {}, R::Task},
      {"auth_status", {}, R::Task},
      {"app_info", {}, R::Ui},
      {"installed_list", {}, R::Ui},
      {"cancel_install", {{"code", K::Text}}, R::Ui},
      {"open_url", {{"url", K::Text}}, R::Ui},
      {"open_folder", {{"path", K::Text}}, R::Ui},
      {"autostart_get", {}, R::Ui},
      {"autostart_set", {{"on", K::Bool}}, R::Ui},
      {"take_pending_link", {}, R::Ui},
      {"settings_get", {}, R::Ui},
      {"settings_set", {{"patch", K::JsonValue}}, R::Ui},
      {"set_path", {{"key", K::Text}, {"path", K::OptText}}, R::Ui},
      {"install_project", {{"options", K::InstallOptions}}, R::Task},
      {"uninstall_project", {{"code", K::Text}}, R::TaskBlocking},
      {"verify_project", {{"code", K::Text}}, R::TaskBlocking},
      {"set_enabled", {{"code", K::Text}, {"enabled", K::Bool}}, R::Ui},
      {"check_updates", {}, R::Task},
      {"ftp_save", {{"server", K::JsonValue}}, R::Ui},
      {"ftp_delete", {{"id", K::Text}}, R::Ui},
      {"ftp_test", {{"id", K::Text}}, R::TaskBlocking},
      {"ftp_deploy", {{"id", K::Text}, {"code", K::Text}}, R::TaskBlocking},
      {"detect_games", {}, R::TaskBlocking},
      {"store_games", {}, R::TaskBlocking},
      {"store_covers", {{"names", K::TextList}, {"lang", K::OptText}}, R::Task},
      {"store_action", {{"id", K::Text}, {"what", K::Text}}, R::TaskBlocking},
      {"store_install", {{"id", K::Text}}, R::TaskBlocking},
      {"store_running", {}, R::Ui},
      {"launch_store_game", {{"id", K::Text}}, R::TaskBlocking},
      {"running_games", {}, R::Ui},
      {"launch_game", {{"code", K::Text}}, R::Ui},
      {"launch_slot", {{"key", K::Text}}, R::Ui},
      {"launchable_slots", {}, R::Ui},
      {"apps_list", {{"gameDirs", K::TextList}}, R::TaskBlocking},
      {"app_icon", {{"id", K::Text}}, R::TaskBlocking},
      {"app_launch", {{"id", K::Text}}, R::TaskBlocking},
      {"app_action", {{"id", K::Text}, {"what", K::Text}}, R::TaskBlocking},
      {"unreal_projects", {}, R::TaskBlocking},
      {"unreal_open", {{"id", K::Text}}, R::TaskBlocking},
      {"unreal_folder", {{"id", K::Text}}, R::TaskBlocking},
      {"fortnite_images", {}, R::TaskBlocking},
      {"fortnite_image", {{"file", K::Text}, {"max", K::U32}}, R::TaskBlocking},
      {"fortnite_image_replace", {{"file", K::Text}, {"source", K::Text}}, R::TaskBlocking},
      {"fortnite_image_restore", {{"file", K::Text}}, R::TaskBlocking},
      {"fortnite_image_restore_all", {}, R::TaskBlocking},
      {"fortnite_image_reapply", {}, R::TaskBlocking},
  };
}

// The wording of the "expected" part of an invalid-type message for each kind; optional kinds
// share their plain kind's word.
std::string_view expected_word(ArgKind kind) {
  switch (kind) {
    case K::Text:
    case K::OptText: return "a string";
    case K::Bool: return "a boolean";
    case K::U32: return "u32";
    case K::TextList:
    case K::UploadFiles: return "a sequence";
    case K::OptStringMap: return "a map";
    case K::InstallOptions: return "struct InstallOptions";
    case K::JsonValue:
    case K::OptJson: return "any valid JSON value";
  }
  // Reached only for a value outside the listed enumerators, since every case above returns.
  return "a value";
}

// For these three kinds an absent key or a null value is stored as null instead of being refused.
bool is_optional(ArgKind kind) { return kind == K::OptText || kind == K::OptJson || kind == K::OptStringMap; }

// Checks a present value against its kind; the reader's message on failure.
std::expected<Json, std::string> read_value(ArgKind kind, const Json& v, const KindReader& custom,
                                            std::span<const std::string> repeated) {
  // Runs before the kind checks, so a null OptText is accepted here although the Text case below
  // would refuse a null.
  if (v.is_null() && is_optional(kind)) return Json(nullptr);
  switch (kind) {
    case K::JsonValue:
    case K::OptJson: return v;
    case K::Text:
    case K::OptText:
      if (v.is_string()) return v;
      break;
    case K::Bool:
      if (v.is_boolean()) return v;
      break;
    case K::U32:
      // An integer that u64_value gives and that fits in 32 bits is stored as that number; for
      // example, 4294967295 passes and 4294967296 does not.
      if (auto n = u64_value(v); n && *n <= 0xFFFFFFFFull) return Json(*n);
      // An integer that failed the range check gets the invalid-value wording; a non-integer such
      // as a string falls through to the invalid-type message instead.
      if (v.is_number_integer()) return std::unexpected(invalid_value_text(v, "u32"));
      break;
    case K::TextList:
      if (v.is_array()) {
        // An empty array passes; the first non-string item stops the scan, and its own value is
        // quoted in the message.
        for (const auto& item : v) {
          if (!item.is_string()) return std::unexpected(invalid_type_message(item, "a string"));
        }
        return v;
      }
      break;
    case K::OptStringMap:
      if (v.is_object()) {
        for (const auto& [key, item] : v.items()) {
          if (!item.is_string()) return std::unexpected(invalid_type_message(item, "a string"));
        }
        return v;
      }
      break;
    case K::UploadFiles:
    case K::InstallOptions:
      // A registered reader decides alone for these two kinds and also receives the repeated-key
      // pointers found under this argument.
      if (custom) return custom(v, repeated);
      // With no registered reader, only the outer shape is checked: an array for upload files, an
      // object for install options.
      if ((kind == K::UploadFiles && v.is_array()) || (kind == K::InstallOptions && v.is_object())) return v;
      break;
  }
  // Every check that did not return above ends here, quoting the value found and the word for the
  // expected kind.
  return std::unexpected(invalid_type_message(v, expected_word(kind)));
}

}  // namespace

const std::vector<CommandSpec>& command_table() {
  // Built on the first call and kept for the process, so the CommandSpec pointers handed out by
  // find_command stay valid for spawned tasks.
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

// Linear scan by exact name; nullptr for any name outside the table.
const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : command_table()) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

std::optional<std::string> Args::opt_text(std::string_view key) const {
  const Json& v = at(key);
  // read_args stores null for an absent optional key, so absent and explicit null both give
  // nullopt here.
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}

// The command and argument names each appear twice in the message, as the format arguments show.
std::string missing_key_text(std::string_view command, std::string_view arg) {
  return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", arg, command, command,
                     arg);
}

std::string wrong_type_text(std::string_view command, std::string_view arg, std::string_view reader_message) {
  // A structured argument's reader may quote what it found; its whole text
  // is kept short too.
  return fmt::format("invalid args `{}` for command `{}`: {}", arg, command,
                     echo_text(reader_message, kReaderMessageLimit));
}

std::string bytes_payload_text(std::string_view command, std::string_view arg) {
  return fmt::format(
      "invalid args `{}` for command `{}`: command {} expected a value for key {} but the IPC call used a bytes "
      "payload",
      arg, command, command, arg);
}

// The command name comes from the caller, so it is shortened by echo_text before it is quoted.
std::string not_found_text(std::string_view command) { return fmt::format("Command {} not found", echo_text(command)); }

std::string invalid_type_message(const Json& found, std::string_view expected) {
  // Only a string value is shortened to kEchoLimit characters before it is quoted; other values go
  // to invalid_type_text unchanged.
  if (found.is_string()) return invalid_type_text(Json(echo_text(found.get_ref<const std::string&>())), expected);
  return invalid_type_text(found, expected);
}

namespace {

// The process-wide record of every registration; each Dispatcher copies from it and never changes
// it.
struct Registry {
  std::vector<std::pair<std::string, Handler>> handlers;
  std::vector<std::pair<ArgKind, KindReader>> readers;
  std::vector<StartStep> start_steps;
};

// Built on first use, so registration objects in other translation units can add to it whatever
// order static objects are set up in.
Registry& registry() {
  static Registry r;
  return r;
}

// A reader that has no use for the keys given twice.
KindReader ignoring_repeats(PlainKindReader reader) {
  return [reader = std::move(reader)](const Json& v, std::span<const std::string>) { return reader(v); };
}

}  // namespace

// Adds to the registry only; a name outside the table is refused later, when a Dispatcher binds
// it, by throwing from the constructor.
CommandRegistration::CommandRegistration(std::string_view name, Handler handler) {
  registry().handlers.emplace_back(std::string(name), std::move(handler));
}

CommandRegistration::CommandRegistration(ArgKind kind, KindReader reader) {
  registry().readers.emplace_back(kind, std::move(reader));
}

// Wraps the one-argument reader so it drops the repeated-key list, then registers it as an
// ordinary kind reader.
CommandRegistration::CommandRegistration(ArgKind kind, PlainKindReader reader)
    : CommandRegistration(kind, ignoring_repeats(std::move(reader))) {}

std::expected<JsonPayload, std::string> parse_payload(std::string_view text) {
  JsonPayload payload;
  // parse_json fills payload.repeated with pointers to keys that appeared twice, which read_args
  // later splits per argument; on a parse failure only the parser's message is returned.
  auto parsed = parse_json(text, payload.repeated);
  if (!parsed) return std::unexpected(parsed.error().message);
  payload.value = std::move(*parsed);
  return payload;
}

// Steps run in registration order, each time a Dispatcher binds the registered entries.
StartStepRegistration::StartStepRegistration(StartStep step) { registry().start_steps.push_back(std::move(step)); }

// handlers_ starts with one empty Handler per table entry, which answers unsupported;
// kind_readers_ has one slot per ArgKind enumerator, indexed by the enumerator's value.
Dispatcher::Dispatcher(App& app, Bind bind) : app_(app), handlers_(command_table().size()), kind_readers_(10) {
  // The cancel hook is added only when both runtime and state are set; without it shutdown_hook_
  // stays 0, which the destructor uses to skip removal.
  if (app_.runtime != nullptr && app_.state != nullptr) {
    shutdown_hook_ = app_.runtime->add_shutdown_hook([state = app_.state] { cancel_every_install(*state); });
  }
  // Bind::Nothing skips handlers, readers and start steps alike, leaving every command unsupported
  // until bind() is called.
  if (bind == Bind::Nothing) return;
  for (const auto& [name, handler] : registry().handlers) this->bind(name, handler);
  for (const auto& [kind, reader] : registry().readers) set_kind_reader(kind, reader);
  // Start steps run after every handler and reader is in place, on the constructing thread, before
  // this Dispatcher can take a call.
  for (const auto& step : registry().start_steps) step(app_);
}

Dispatcher::~Dispatcher() {
  // Removes only the hook this Dispatcher added, so the runtime's shutdown no longer calls into
  // state on its behalf.
  if (shutdown_hook_ != 0) app_.runtime->remove_shutdown_hook(shutdown_hook_);
}

// Binding a name again replaces its earlier handler.
void Dispatcher::bind(std::string_view name, Handler handler) {
  const auto& table = command_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].name == name) {
      handlers_[i] = std::move(handler);
      return;
    }
  }
  throw std::invalid_argument(fmt::format("no command named {}", name));
}

void Dispatcher::set_kind_reader(ArgKind kind, KindReader reader) {
  // The enum value is the index; the vector was sized for every enumerator in the constructor.
  kind_readers_[static_cast<std::size_t>(kind)] = std::move(reader);
}

void Dispatcher::set_kind_reader(ArgKind kind, PlainKindReader reader) {
  set_kind_reader(kind, ignoring_repeats(std::move(reader)));
}

// False both for an unknown name and for a table command that has no handler yet.
bool Dispatcher::is_bound(std::string_view name) const {
  const auto& table = command_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].name == name) return static_cast<bool>(handlers_[i]);
  }
  return false;
}

std::expected<Args, std::string> Dispatcher::read_args(const CommandSpec& spec, const Payload& payload) const {
  Json values = Json::object();
  // A command with no arguments accepts any payload, raw bytes included, and gets an empty object.
  if (spec.args.empty()) return Args(std::move(values));
  // Raw bytes cannot hold keys, so the error names only the first declared argument.
  if (std::holds_alternative<RawPayload>(payload)) {
    return std::unexpected(bytes_payload_text(spec.name, spec.args.front().name));
  }
  const auto* parsed = std::get_if<JsonPayload>(&payload);
  // A parsed payload also carries repeated-key pointers; a plain Json payload has none, so readers
  // then see an empty list.
  const Json& call = parsed != nullptr ? parsed->value : std::get<Json>(payload);
  for (const auto& arg : spec.args) {
    const std::string key(arg.name);
    const Json* found = nullptr;
    // A payload that is not an object has no keys, so every optional argument becomes null and the
    // first required one is reported missing.
    if (call.is_object()) {
      auto it = call.find(key);
      if (it != call.end()) found = &*it;
    }
    if (found == nullptr) {
      if (is_optional(arg.kind)) {
        values[key] = nullptr;
        continue;
      }
      return std::unexpected(missing_key_text(spec.name, arg.name));
    }
    // The repeated keys below this argument, as pointers into its value.
    std::vector<std::string> repeated;
    if (parsed != nullptr) {
      // For the argument "options", below is "/options": "/options/files/0" is kept as "/files/0",
      // while "/options" itself and "/optionsX/a" are not kept, because of the trailing "/" in the
      // prefix test.
      const std::string below = "/" + json_pointer_token(key);
      for (const auto& pointer : parsed->repeated) {
        if (pointer.starts_with(below + "/")) repeated.push_back(pointer.substr(below.size()));
      }
    }
    // Arguments are checked in table order, and the first failure ends the read, so later
    // arguments are never checked.
    auto read = read_value(arg.kind, *found, kind_readers_[static_cast<std::size_t>(arg.kind)], repeated);
    // The reader's message is wrapped with the command and argument names and shortened to
    // kReaderMessageLimit characters.
    if (!read) return std::unexpected(wrong_type_text(spec.name, arg.name, read.error()));
    values[key] = std::move(*read);
  }
  return Args(std::move(values));
}

// Turns a handler's CommandError into its JSON object so every rejection carries a Json value.
static Outcome to_outcome(CommandResult result) {
  if (result) return std::move(*result);
  return std::unexpected(command_error_json(result.error()));
}

Outcome Dispatcher::outcome_of(const CommandSpec& spec, const Payload& payload) {
  auto args = read_args(spec, payload);
  if (!args) return std::unexpected(Json(args.error()));
  // The index comes from pointer arithmetic, so spec must be an element of command_table() itself,
  // as find_command returns, not a copy.
  const std::size_t index = static_cast<std::size_t>(&spec - command_table().data());
  const Handler& handler = handlers_[index];
  // An unbound table command rejects with an unsupported error object, but only after its
  // arguments have been read successfully.
  if (!handler) {
    return std::unexpected(command_error_json(command_error(
        err::unsupported, "Cette fonction n'est pas encore disponible dans cette version d'Orbel Launcher.")));
  }
  // TaskBlocking handlers run inside the runtime's blocking body, capturing app_ and args by
  // reference; what it returns is converted like a direct call.
  if (spec.runs == RunsOn::TaskBlocking)
    return to_outcome(app_.runtime->run_blocking([&] { return handler(app_, *args); }));
  return to_outcome(handler(app_, *args));
}

void Dispatcher::run(const CommandSpec& spec, const Payload& payload, const Resolver& resolve) {
  // The UI thread role is held only while a Ui command's arguments are read and its handler runs.
  std::optional<ScopedThreadRole> ui;
  if (spec.runs == RunsOn::Ui) ui.emplace(ThreadRole::Ui);
  Outcome outcome;
  try {
    outcome = outcome_of(spec, payload);
  } catch (...) {
    // No exception crosses a command, whatever thread it runs on.
    outcome = std::unexpected(command_error_json(task_panic_error(next_task_id(), std::current_exception())));
  }
  // The role is dropped before resolve, so the resolver never runs with the UI role this call set.
  ui.reset();
  resolve(std::move(outcome));
}

// Each path settles resolve exactly once: at once for an unknown name or a Ui command, later from
// a spawned task otherwise.
bool Dispatcher::invoke(std::string_view name, Payload payload, Resolver resolve) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) {
    // The page gets a plain JSON string rather than an error object for an unknown name.
    resolve(std::unexpected(Json(not_found_text(name))));
    return false;
  }
  if (spec->runs == RunsOn::Ui) {
    run(*spec, payload, resolve);
    return true;
  }
  // The task captures this, so the Dispatcher must outlive every task it spawns; payload and
  // resolver are moved into the task.
  app_.runtime->spawn(
      [this, spec, payload = std::move(payload), resolve = std::move(resolve)] { run(*spec, payload, resolve); });
  return true;
}

}  // namespace orbel
