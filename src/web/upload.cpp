#include "orbel/web/upload.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "orbel/base/files.hpp"
#include "orbel/base/json_read.hpp"
#include "orbel/base/system_text.hpp"
#include "orbel/base/text.hpp"
#include "orbel/base/unique_fd.hpp"
#include "orbel/web/account_settings.hpp"
#include "orbel/web/api.hpp"

namespace orbel {
namespace {

using Clock = std::chrono::steady_clock;

// Guarded by the mutex because `set_upload_clock` may replace the clock while an upload reads it;
// empty means the steady clock.
std::mutex g_clock_mu;
UploadClock g_clock;

Clock::time_point upload_now() {
  std::lock_guard g(g_clock_mu);
  return g_clock ? g_clock() : Clock::now();
}

// `format` is a runtime format whose "{}" receives the path.
CommandError file_missing(std::string_view format, const std::string& path) {
  return command_error_owned(err::file_missing, fmt::format(fmt::runtime(format), path));
}

// ---- The argument ----

// `repeated`: the keys given twice below this item ("/field").
std::expected<UploadFile, std::string> read_one(const Json& item, const std::vector<std::string>& repeated) {
  // Accepts either a two-element [field, path] array or an object. In the object form, a member
  // the caller wrote twice ("/field" or "/path" in `repeated`) is refused, members other than
  // these two are ignored, and a missing one fails.
  return read_json_record(item, [&](JsonRecordReader& r, const Json& v) {
    UploadFile file;
    if (v.is_array()) {
      if (v.size() != 2) {
        r.fail(fmt::format("invalid length {}, expected struct UploadFile with 2 elements", v.size()));
        return file;
      }
      file.field = r.text(v[0]);
      file.path = r.text(v[1]);
      return file;
    }
    for (const char* member : {"field", "path"}) {
      if (v.is_object() && std::find(repeated.begin(), repeated.end(), std::string("/") + member) != repeated.end()) {
        r.fail(fmt::format("duplicate field `{}`", member));
        return file;
      }
    }
    std::optional<std::string> field, path;
    for (const auto& [key, value] : r.object(v, "struct UploadFile").items()) {
      if (key == "field") field = r.text(value);
      else if (key == "path") path = r.text(value);  // other members are ignored
      // Stops at the first member whose value is not text.
      if (!r.ok()) return file;
    }
    if (!field) r.fail(missing_field_text("field"));
    if (!path) r.fail(missing_field_text("path"));
    file.field = field.value_or("");
    file.path = path.value_or("");
    return file;
  });
}

// ---- The body ----

// Bytes that make a part name go out as name*=utf-8''… with %XX escapes.
bool needs_escape(unsigned char c) {
  // Control bytes, every non-ASCII byte (so UTF-8 letters escape byte by byte) and the listed
  // punctuation.
  if (c < 0x20 || c >= 0x7F) return true;
  switch (c) {
    case ' ':
    case '"':
    case '#':
    case '%':
    case '/':
    case '<':
    case '>':
    case '?':
    case '`':
    case '{':
    case '}': return true;
    default: return false;
  }
}

std::string name_parameter(std::string_view name) {
  bool plain = true;
  for (char c : name) plain = plain && !needs_escape(static_cast<unsigned char>(c));
  // A plain name holds no '"', so it can be quoted as it is. Otherwise "photo de profil" becomes
  // name*=utf-8''photo%20de%20profil.
  if (plain) return fmt::format("name=\"{}\"", name);
  std::string out = "name*=utf-8''";
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (needs_escape(u)) {
      out += fmt::format("%{:02X}", u);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Backslash and double quote are escaped with a backslash. A line break would
// end the header line itself (Linux file names may hold one), so CR and LF
// are written as %0D and %0A, the form browsers use.
std::string quoted_file_name(std::string_view name) {
  // For example, a"b\c becomes "a\"b\\c" with its quotes.
  std::string out = "\"";
  for (char c : name) {
    if (c == '\\' || c == '"') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string file_name_of(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  // A path such as "/tmp/dir/" has an empty file name, so the part is named "fichier" instead.
  if (name.empty() || name == "." || name == "..") return "fichier";
  return name;
}

// Four random 64-bit values in hex give a 67-character boundary.
std::string new_boundary() {
  std::random_device random;
  std::uniform_int_distribution<std::uint64_t> any;
  return fmt::format("{:016x}-{:016x}-{:016x}-{:016x}", any(random), any(random), any(random), any(random));
}

// Shared by `api_upload` and every `FileStream`. `sent` counts file bytes over all files, and
// `failure` keeps only the first size change, under `mu`.
struct Progress {
  App* app = nullptr;
  std::string id;
  std::uint64_t total = 0;
  std::atomic<std::uint64_t> sent{0};
  // Set when a file changed size while it was sent.
  std::mutex mu;
  std::optional<CommandError> failure;
};

// One file part's content: the measured number of bytes of the open file, in
// reads of at most kUploadChunk, never more and never fewer.
class FileStream {
 public:
  FileStream(std::shared_ptr<Progress> progress, std::string path, std::uint64_t size, UniqueFd file)
      : progress_(std::move(progress)),
        path_(std::move(path)),
        size_(size),
        file_(std::move(file)),
        last_emit_(upload_now() - std::chrono::seconds(1)) {}

  // The next chunk; empty at the end of the file.
  std::expected<std::string, std::string> next() {
    if (done_) return std::string();
    const std::uint64_t left = size_ - given_;
    // One byte more than is left, so that a file that grew is noticed.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kUploadChunk, left + 1));
    const int fd = file_.get();
    // The read runs on the blocking pool; EINTR is retried and any other errno fails the request
    // with its system text.
    auto read = progress_->app->runtime->run_blocking([fd, want]() -> std::expected<std::string, CommandError> {
      std::string buffer(want, '\0');
      for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), want);
        if (n >= 0) {
          buffer.resize(static_cast<std::size_t>(n));
          return buffer;
        }
        if (errno != EINTR) {
          return std::unexpected(
              command_error_owned(err::io, system_error_text(std::error_code(errno, std::generic_category()))));
        }
      }
    });
    if (!read) return std::unexpected(read.error().message);
    const std::uint64_t n = read->size();
    // More than is left means the file grew; nothing while bytes remain means it shrank.
    if (n > left || (n == 0 && left > 0)) return changed();
    if (n == 0) {
      done_ = true;
      return std::string();
    }
    given_ += n;
    const std::uint64_t sent = progress_->sent.fetch_add(n) + n;
    const auto now = upload_now();
    // Reaching the total always emits, so the page sees the final count even within the gap.
    if (now - last_emit_ >= kUploadEventGap || sent >= progress_->total) {
      Json payload = Json::object();
      payload["id"] = progress_->id;
      payload["sent"] = sent;
      payload["total"] = progress_->total;
      (void)emit_event(*progress_->app, kUploadEvent, payload);
      last_emit_ = now;
    }
    return std::move(*read);
  }

 private:
  // The French error for the page is kept in `Progress`; the short text returned here only fails
  // the HTTP body stream.
  std::unexpected<std::string> changed() {
    std::lock_guard g(progress_->mu);
    if (!progress_->failure) {
      progress_->failure = command_error_owned(
          err::io, fmt::format("Erreur de fichier : {} a changé de taille pendant l'envoi.", path_));
    }
    return std::unexpected(std::string("the file changed size while it was sent"));
  }

  std::shared_ptr<Progress> progress_;
  std::string path_;
  std::uint64_t size_;
  UniqueFd file_;
  std::uint64_t given_ = 0;
  bool done_ = false;
  Clock::time_point last_emit_;
};

// The whole body: framing and text parts as text, file parts as streams.
struct Body {
  struct Segment {
    std::string text;
    std::shared_ptr<FileStream> file;
  };
  std::vector<Segment> segments;
  std::size_t at = 0;
  std::uint64_t length = 0;

  void add_text(std::string text) {
    if (text.empty()) return;
    length += text.size();
    segments.push_back({std::move(text), nullptr});
  }
  void add_file(std::shared_ptr<FileStream> file, std::uint64_t size) {
    length += size;
    segments.push_back({std::string(), std::move(file)});
  }

  std::expected<std::string, std::string> next() {
    while (at < segments.size()) {
      Segment& s = segments[at];
      // A text segment is handed over once, moved out.
      if (!s.file) {
        ++at;
        return std::move(s.text);
      }
      auto chunk = s.file->next();
      if (!chunk) return chunk;
      // An empty chunk marks the end of this file, not of the body, so the loop moves to the next
      // segment; a zero-byte file adds nothing.
      if (!chunk->empty()) return chunk;
      s.file.reset();  // closes the file
      ++at;
    }
    return std::string();
  }
};

struct Measured {
  std::string field;
  std::string path;
  std::uint64_t size = 0;
};

// Only regular files are accepted, after `stat` follows links. A path holding a NUL byte is
// refused, because `c_str` would cut it short.
std::expected<std::uint64_t, CommandError> measure(App& app, const std::string& path) {
  auto size = app.runtime->run_blocking([&]() -> std::expected<std::uint64_t, CommandError> {
    struct stat st {};
    if (holds_nul(path) || ::stat(path.c_str(), &st) != 0) {
      return std::unexpected(file_missing("Fichier introuvable : {}", path));
    }
    if (!S_ISREG(st.st_mode)) return std::unexpected(file_missing("Ce n'est pas un fichier : {}", path));
    return static_cast<std::uint64_t>(st.st_size);
  });
  // A failure of the blocking task itself counts as a file that cannot be read.
  if (!size && size.error().code != err::file_missing) {
    return std::unexpected(file_missing("Fichier introuvable : {}", path));
  }
  return size;
}

// Files are opened only after all have been measured. A change in size between `stat` and reading
// is caught by `FileStream`.
std::expected<UniqueFd, CommandError> open_file(App& app, const std::string& path) {
  return app.runtime->run_blocking([&]() -> std::expected<UniqueFd, CommandError> {
    auto fd = open_fd(path, O_RDONLY);
    if (!fd) return std::unexpected(io_error(fd.error()));
    return std::move(*fd);
  });
}

CommandResult api_upload_command(App& app, const Args& args) {
  return api_upload(app, args.text("id"), args.text("path"), string_map_arg(args, "fields"),
                    upload_files_of(args.at("files")));
}

}  // namespace

// For item 0, a repeated pointer "/0/field" is passed on as "/field". Every item comes out as a
// {field, path} object, whichever form it had.
std::expected<Json, std::string> read_upload_files(const Json& value, std::span<const std::string> repeated) {
  if (!value.is_array()) return std::unexpected(invalid_type_message(value, "a sequence"));
  Json out = Json::array();
  for (std::size_t i = 0; i < value.size(); ++i) {
    const Json& item = value[i];
    const std::string here = "/" + std::to_string(i);
    std::vector<std::string> below;
    for (const auto& pointer : repeated) {
      if (pointer.starts_with(here + "/")) below.push_back(pointer.substr(here.size()));
    }
    auto file = read_one(item, below);
    if (!file) return std::unexpected(file.error());
    Json entry = Json::object();
    entry["field"] = std::move(file->field);
    entry["path"] = std::move(file->path);
    out.push_back(std::move(entry));
  }
  return out;
}

// Relies on `read_upload_files` having already checked the argument, so missing texts become ""
// only in theory.
std::vector<UploadFile> upload_files_of(const Json& value) {
  std::vector<UploadFile> files;
  for (const auto& item : value) {
    // Checked by the argument reader: each item has both texts.
    files.push_back({get_text(item, "field").value_or(""), get_text(item, "path").value_or("")});
  }
  return files;
}

void set_upload_clock(UploadClock clock) {
  std::lock_guard g(g_clock_mu);
  g_clock = std::move(clock);
}

CommandResult api_upload(App& app, std::string_view id, std::string_view path, const std::optional<StringMap>& fields,
                         const std::vector<UploadFile>& files) {
  // The same allow-list as `api_send`, so uploads reach only the write routes.
  auto route = check_send_route(path);
  if (!route) return std::unexpected(route.error());

  std::vector<Measured> measured;
  std::uint64_t total = 0;
  for (const auto& file : files) {
    auto size = measure(app, file.path);
    if (!size) return std::unexpected(size.error());
    measured.push_back({file.field, file.path, *size});
    total += *size;
  }

  auto progress = std::make_shared<Progress>();
  progress->app = &app;
  progress->id = std::string(id);
  progress->total = total;
  const std::string boundary = new_boundary();

  auto body = std::make_shared<Body>();
  // Each part opens with "--boundary", its header lines and a blank line.
  const auto open_part = [&](const std::string& header) {
    body->add_text(fmt::format("--{}\r\n{}\r\n\r\n", boundary, header));
  };
  if (fields) {
    for (const auto& [name, value] : *fields) {
      open_part("Content-Disposition: form-data; " + name_parameter(name));
      body->add_text(value + "\r\n");
    }
  }
  for (const auto& m : measured) {
    auto file = open_file(app, m.path);
    if (!file) return std::unexpected(file.error());
    open_part(fmt::format("Content-Disposition: form-data; {}; filename={}\r\nContent-Type: application/octet-stream",
                          name_parameter(m.field), quoted_file_name(file_name_of(m.path))));
    body->add_file(std::make_shared<FileStream>(progress, m.path, m.size, std::move(*file)), m.size);
    body->add_text("\r\n");
  }
  // The closing boundary is added only when some part exists; with no fields and no files, the
  // body is empty and its length 0.
  if (!body->segments.empty()) body->add_text(fmt::format("--{}--\r\n", boundary));

  const ApiClient& client = app.state->api;
  // The interface language goes out as the "lang" query pair; an address that does not parse is
  // reported through `network_error`.
  auto address = request_address(api_url(client, *route), {{"lang", settings_lang()}});
  if (!address) return std::unexpected(network_error(address.error()));
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(*address);
  request.timeout = kUploadTimeout;
  request.max_body = kMaxAnswerBody;
  request.headers.push_back({"Accept", "application/json"});
  request.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + boundary});
  if (auto auth = bearer_header()) request.headers.push_back(std::move(*auth));
  // The lambda holds the `Body` alive for as long as the session pulls from it.
  request.body_source = HttpBodySource{body->length, [body] { return body->next(); }};

  bool too_large = false;
  HttpResponse response;
  HttpHandlers handlers;
  // A 413 head returns false, which aborts the exchange; `too_large` is then tested before the
  // transport error.
  handlers.on_head = [&](const HttpHead& head) {
    // The server may refuse while the body is still going out; its reply
    // body is not needed.
    too_large = head.status == 413;
    return !too_large;
  };
  handlers.on_data = [&](std::string_view piece) {
    response.body.append(piece);
    return true;
  };
  auto head = api_http(client).stream(request, handlers);
  if (too_large) {
    return std::unexpected(
        command_error(err::too_large, "Le fichier dépasse la taille maximale acceptée par le serveur."));
  }
  // When a file changed size, the body stream failed for that reason, so the recorded file error
  // is given instead of the network one.
  if (!head) {
    std::lock_guard g(progress->mu);
    if (progress->failure) return std::unexpected(*progress->failure);
    return std::unexpected(network_error(head.error()));
  }
  response.head = std::move(*head);
  // The collected body is judged like any API answer: envelope, 401 and non-JSON replies.
  auto reply = read_api_reply(response);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return Answer(std::move(reply->data));
}

// Registers the command and makes `read_upload_files` the reader for the `files` argument kind.
ORBEL_COMMAND("api_upload", api_upload_command);
ORBEL_ARG_READER(ArgKind::UploadFiles, read_upload_files);

}  // namespace orbel
