#include "fake_site.hpp"

#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace orbel::fake {
namespace {

// Lowercases ASCII letters only; other bytes pass through, so header and parameter matching is
// case-insensitive for ASCII alone.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Returns the value 0 to 15 of a hex digit, or -1; callers check for -1 before using the value.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lenient query decoding: '+' becomes a space, a valid %XX becomes its byte, and a malformed
// escape is kept literally, so "a+b%41%G" gives "a bA%G".
std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// "bytes=N-" or "bytes=N-M"; none for anything else.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> parse_range(std::string_view v) {
  // Examples: "bytes=5-" gives (5, none), "bytes=2-9" gives (2, 9), and "bytes=-5" is rejected
  // because the dash is first. "bytes=9-2" is rejected because last < first, and "bytes=0-1,3-4"
  // is rejected because ',' is not a digit.
  if (!v.starts_with("bytes=")) return std::nullopt;
  v.remove_prefix(6);
  const auto dash = v.find('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  const auto number = [](std::string_view t) -> std::optional<std::uint64_t> {
    if (t.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
  };
  auto first = number(v.substr(0, dash));
  if (!first) return std::nullopt;
  std::optional<std::uint64_t> last;
  // Nothing after the dash leaves `last` empty, which means the range runs to the end of the body.
  if (dash + 1 < v.size()) {
    last = number(v.substr(dash + 1));
    if (!last || *last < *first) return std::nullopt;
  }
  return std::make_pair(*first, last);
}

// Header name under which the pre-routing hook keeps a multipart Content-Type; `record` puts the
// value back and never stores this header itself.
constexpr const char* kHiddenContentType = "x-fake-site-content-type";

// A reply's body: text in memory or a file read as it is sent; `begin` and
// `length` select the range being answered.
struct BodySource {
  // Used only while `fd` is negative.
  std::string text;
  // Owned by this object and closed by the destructor; `respond` shares it through a shared_ptr so
  // content-provider calls can outlive `respond`.
  int fd = -1;
  // Start of the answered range; every `read` offset is relative to it.
  std::uint64_t begin = 0;
  // Bytes to send: the whole text or file size until a Range narrows it, or 0 for a 416.
  std::uint64_t length = 0;

  ~BodySource() {
    if (fd >= 0) ::close(fd);
  }
  // Sets `length` to the file size; on failure `respond` answers 500 without a body.
  bool open(const std::string& path) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    length = static_cast<std::uint64_t>(st.st_size);
    return true;
  }
  // For a file, loops on pread until exactly `n` bytes arrive; an error or end of file (r == 0)
  // gives false, so a file that shrank fails rather than sending fewer bytes.
  bool read(std::uint64_t offset, std::size_t n, std::string& out) const {
    if (fd < 0) {
      out.assign(text, begin + offset, n);
      return true;
    }
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(begin + offset + got));
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }
};

// Strips leading spaces and tabs only.
std::string_view skip_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// Strict decoding for name*: any incomplete or non-hex escape makes the whole value invalid, and
// '+' stays a '+', unlike `form_decode`.
std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size() || hex(s[i + 1]) < 0 || hex(s[i + 2]) < 0) return std::nullopt;
    out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
    i += 2;
  }
  return out;
}

// The parameters after "form-data" in a part's Content-Disposition.
std::expected<std::vector<std::pair<std::string, std::string>>, std::string> disposition_params(std::string_view v) {
  // The value must start with "form-data" in any case, followed by "; key=value" pairs. For
  // `form-data; name="a\"b"; filename=x.txt` it yields ("name", `a"b`) and ("filename", "x.txt").
  // Keys are lowercased, and a repeated key is an error.
  if (lower(v.substr(0, 9)) != "form-data") return std::unexpected(std::string("not form-data: ") + std::string(v));
  v.remove_prefix(9);
  std::vector<std::pair<std::string, std::string>> params;
  for (;;) {
    v = skip_spaces(v);
    if (v.empty()) return params;
    if (v.front() != ';') return std::unexpected(std::string("expected ';' at: ") + std::string(v));
    v = skip_spaces(v.substr(1));
    const auto eq = v.find('=');
    // `eq == 0` rejects an empty key.
    if (eq == std::string_view::npos || eq == 0) {
      return std::unexpected(std::string("bad parameter at: ") + std::string(v));
    }
    std::string key = lower(v.substr(0, eq));
    v.remove_prefix(eq + 1);
    std::string value;
    if (!v.empty() && v.front() == '"') {
      std::size_t i = 1;
      bool closed = false;
      for (; i < v.size(); ++i) {
        // A backslash takes the next character literally.
        if (v[i] == '\\' && i + 1 < v.size()) {
          value.push_back(v[++i]);
        } else if (v[i] == '"') {
          closed = true;
          break;
        } else {
          value.push_back(v[i]);
        }
      }
      if (!closed) return std::unexpected("unterminated quoted value of " + key);
      // Drops the value and its closing quote; what follows must be blanks and then ';' or the
      // end.
      v.remove_prefix(i + 1);
    } else {
      const auto end = v.find(';');
      value = std::string(v.substr(0, end));
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
      // Leaves `v` at the ';' so the next pass checks it.
      v.remove_prefix(end == std::string_view::npos ? v.size() : end);
    }
    for (const auto& [k, _] : params) {
      if (k == key) return std::unexpected("parameter given twice: " + key);
    }
    params.emplace_back(std::move(key), std::move(value));
  }
}

// Header lines are separated by CRLF; names are lowercased and values trimmed. The part needs
// Content-Disposition form-data with one name. `name*` must start with utf-8'' in any case and is
// decoded strictly, which sets `extended_name`. `filename` is copied raw, and other parameters are
// ignored.
std::expected<FormPart, std::string> read_part(std::string_view head, std::string_view content) {
  FormPart part;
  part.content = std::string(content);
  while (!head.empty()) {
    const auto eol = head.find("\r\n");
    const std::string_view line = head.substr(0, eol);
    // The last header line has no CRLF after it, so `eol` is npos and the whole remainder is
    // taken.
    head.remove_prefix(eol == std::string_view::npos ? head.size() : eol + 2);
    // Any CR or LF left inside a line is a line break not paired as CRLF.
    if (line.find_first_of("\r\n") != std::string_view::npos) {
      return std::unexpected(std::string("bare line break in a part header"));
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      return std::unexpected("bad part header line: " + std::string(line));
    }
    std::string_view value = skip_spaces(line.substr(colon + 1));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    part.headers.emplace_back(lower(line.substr(0, colon)), std::string(value));
  }
  const auto disposition = part.header("content-disposition");
  if (!disposition) return std::unexpected(std::string("a part without Content-Disposition"));
  auto params = disposition_params(*disposition);
  if (!params) return std::unexpected(params.error());
  bool named = false;
  for (const auto& [key, value] : *params) {
    if (key == "name" || key == "name*") {
      // Since `disposition_params` already rejects repeated keys, this fires only when both `name`
      // and `name*` are present.
      if (named) return std::unexpected(std::string("a part named twice"));
      named = true;
      if (key == "name") {
        part.name = value;
        continue;
      }
      if (lower(std::string_view(value).substr(0, 7)) != "utf-8''") return std::unexpected("bad name*: " + value);
      auto decoded = percent_decode(std::string_view(value).substr(7));
      if (!decoded) return std::unexpected("bad escape in name*: " + value);
      part.name = std::move(*decoded);
      part.extended_name = true;
    } else if (key == "filename") {
      part.filename = value;
    }
  }
  if (!named) return std::unexpected(std::string("a part without a name"));
  return part;
}

}  // namespace

// ---- Request ----

std::optional<std::string> Request::header(std::string_view name) const {
  // Stored names are lowercased by `record`, so lowering the query name gives a case-insensitive
  // match; the first match wins.
  const std::string key = lower(name);
  for (const auto& [n, v] : headers) {
    if (n == key) return v;
  }
  return std::nullopt;
}

// Splits on '&', skips empty segments and form-decodes both sides; "a=1&&b&" gives ("a","1") and
// ("b",""). `start <= size` lets the last segment be read; after it `start` becomes size + 1.
std::vector<std::pair<std::string, std::string>> Request::query_pairs() const {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (query.empty()) return pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    const std::string_view part = std::string_view(query).substr(start, amp - start);
    if (!part.empty()) {
      const auto eq = part.find('=');
      if (eq == std::string_view::npos) {
        pairs.emplace_back(form_decode(part), "");
      } else {
        pairs.emplace_back(form_decode(part.substr(0, eq)), form_decode(part.substr(eq + 1)));
      }
    }
    start = amp + 1;
  }
  return pairs;
}

// Compares decoded names and reparses the query on every call; the first match wins.
std::optional<std::string> Request::query_value(std::string_view name) const {
  for (const auto& [n, v] : query_pairs()) {
    if (n == name) return v;
  }
  return std::nullopt;
}

// A body that does not parse yields a null Json instead of an error.
Json Request::json() const {
  auto parsed = parse_json(body);
  return parsed ? *parsed : Json(nullptr);
}

// The scheme must be exactly "Bearer " with that case and one space; the token is returned
// verbatim.
std::optional<std::string> Request::bearer() const {
  auto auth = header("authorization");
  if (!auth || !auth->starts_with("Bearer ")) return std::nullopt;
  return auth->substr(7);
}

std::optional<std::string> FormPart::header(std::string_view name) const {
  const std::string key = lower(name);
  for (const auto& [n, v] : headers) {
    if (n == key) return v;
  }
  return std::nullopt;
}

// The offset found in the lowercased copy also applies to the original text, because `lower` keeps
// the length. For `multipart/form-data; boundary="x y"; charset=utf-8` it yields `x y`. The
// boundary keeps its original case.
std::optional<std::string> Request::boundary() const {
  const auto type = header("content-type");
  if (!type || !lower(*type).starts_with("multipart/form-data")) return std::nullopt;
  const auto at = lower(*type).find("boundary=");
  if (at == std::string::npos) return std::nullopt;
  std::string b = type->substr(at + 9);
  b = b.substr(0, b.find(';'));
  if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
  if (b.empty()) return std::nullopt;
  return b;
}

// Expects "--B" CRLF headers CRLFCRLF content, with each content ending at the first CRLF "--B".
// The last delimiter must be followed by "--" CRLF. An empty body gives zero parts rather than an
// error.
std::expected<std::vector<FormPart>, std::string> Request::form() const {
  const auto b = boundary();
  if (!b) return std::unexpected(std::string("not a multipart/form-data request"));
  std::vector<FormPart> parts;
  std::string_view rest = body;
  if (rest.empty()) return parts;
  const std::string delimiter = "--" + *b;
  const std::string next_delimiter = "\r\n" + delimiter;
  if (!rest.starts_with(delimiter)) return std::unexpected(std::string("the body does not begin with the boundary"));
  rest.remove_prefix(delimiter.size());
  for (;;) {
    if (rest.starts_with("--")) {
      // Only exactly "--\r\n" may follow the final delimiter; a missing CRLF or any trailing byte
      // is rejected.
      if (rest != "--\r\n") return std::unexpected(std::string("bytes after the closing boundary"));
      return parts;
    }
    if (!rest.starts_with("\r\n")) return std::unexpected(std::string("no line break after a boundary"));
    rest.remove_prefix(2);
    const auto head_end = rest.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return std::unexpected(std::string("a part header without its end"));
    const std::string_view head = rest.substr(0, head_end);
    rest.remove_prefix(head_end + 4);
    const auto end = rest.find(next_delimiter);
    if (end == std::string_view::npos) return std::unexpected(std::string("a part without a boundary after it"));
    auto part = read_part(head, rest.substr(0, end));
    if (!part) return std::unexpected(part.error());
    parts.push_back(std::move(*part));
    rest.remove_prefix(end + next_delimiter.size());
  }
}

// ---- Reply ----

Reply Reply::json(const Json& value, int status) {
  Reply r;
  r.status = status;
  r.body = dump_compact(value);
  return r;
}

// Wraps the data as {"ok":true,"data":...} and adds "meta" only when given.
Reply Reply::ok(const Json& data, std::optional<Json> meta) {
  Json envelope = Json::object();
  envelope["ok"] = true;
  envelope["data"] = data;
  if (meta) envelope["meta"] = *meta;
  return json(envelope);
}

// Envelope shape: {"ok":false,"error":{"code":...,"message":...}}, with the given HTTP status.
Reply Reply::error(int status, std::string_view code, std::string_view message) {
  Json envelope = Json::object();
  envelope["ok"] = false;
  envelope["error"] = Json::object();
  envelope["error"]["code"] = std::string(code);
  envelope["error"]["message"] = std::string(message);
  return json(envelope, status);
}

Reply Reply::text(int status, std::string body, std::string content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

// Sets `ranges`, so `respond` honours a Range header and advertises Accept-Ranges.
Reply Reply::bytes(std::string body) {
  Reply r;
  r.body = std::move(body);
  r.content_type = "application/octet-stream";
  r.ranges = true;
  return r;
}

// The file is opened and read only when the reply is sent. `file` being set always sends it
// through the content-provider path.
Reply Reply::file_bytes(std::string path) {
  Reply r = bytes("");
  r.file = std::move(path);
  return r;
}

// The body stops after `bytes`, stays silent for `hold`, then the connection closes; it returns
// *this so setters chain.
Reply& Reply::stalled_after(std::size_t bytes, std::chrono::milliseconds hold) {
  stall_after = bytes;
  stall_for = hold;
  return *this;
}

// Each provider call waits `gap` and then sends at most `bytes`.
Reply& Reply::paced(std::size_t bytes, std::chrono::milliseconds gap) {
  pace_bytes = bytes;
  pace_gap = gap;
  return *this;
}

Reply& Reply::with_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Reply& Reply::after(std::chrono::milliseconds wait) {
  delay = wait;
  return *this;
}

// The connection closes once `bytes` body bytes are sent, with no silence first, unless a stall at
// or before that point is also set.
Reply& Reply::dropped_after(std::size_t bytes) {
  drop_after = bytes;
  return *this;
}

// ---- FakeSite ----

struct FakeSite::Impl {
  // Keeps httplib out of the public header.
  httplib::Server server;
};

// Port 0 asks the system for any free port; the constructor returns only once the server is
// listening.
FakeSite::FakeSite(int port) : impl_(std::make_unique<Impl>()) {
  auto& server = impl_->server;
  // Ranges are ours to apply (or to ignore); the library must not cut bodies.
  // Multipart bodies are recorded as sent, not taken apart: the library only
  // parses them when it sees their content type, so that is set aside here and
  // put back when the request is recorded.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    // The library hands over a const request, but the hook must edit it before routing.
    auto& r = const_cast<httplib::Request&>(req);
    r.ranges.clear();
    for (auto& [name, value] : r.headers) {
      if (lower(name) == "content-type" && lower(value).starts_with("multipart/form-data")) {
        // The headers container is changed inside the loop, so the loop breaks right after; only
        // the first multipart Content-Type is replaced.
        r.headers.emplace(kHiddenContentType, value);
        value = "application/octet-stream";
        break;
      }
    }
    // Unhandled lets normal routing continue to `plain` or `with_body`.
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // `path` is the target up to '?', not percent-decoded. The address pseudo-headers the library
  // adds are dropped.
  const auto record = [this](const httplib::Request& req, std::string body) {
    Request r;
    r.method = req.method;
    r.target = req.target;
    const auto q = r.target.find('?');
    r.path = r.target.substr(0, q);
    if (q != std::string::npos) r.query = r.target.substr(q + 1);
    const auto hidden = req.get_header_value(kHiddenContentType);
    for (const auto& [name, value] : req.headers) {
      const std::string key = lower(name);
      if (key == "remote_addr" || key == "remote_port" || key == "local_addr" || key == "local_port" ||
          key == kHiddenContentType) {
        continue;
      }
      // Puts the multipart Content-Type back in place of the octet-stream value seen by the
      // library.
      r.headers.emplace_back(key, key == "content-type" && !hidden.empty() ? hidden : value);
    }
    r.body = std::move(body);
    std::function<void(const Request&)> observer;
    {
      std::lock_guard g(mu_);
      requests_.push_back(r);
      // The observer is copied under the lock and called outside it, so it may call `requests()`
      // or other locked methods without deadlock.
      observer = observer_;
    }
    if (observer) observer(r);
    return r;
  };

  // A delay cut short by `stop` yields 503 with no body.
  const auto respond = [this](const Request& r, httplib::Response& res) {
    Reply reply = answer(r);
    if (reply.delay.count() > 0 && !wait_delay(reply.delay)) {
      res.status = 503;
      return;
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    auto source = std::make_shared<BodySource>();
    if (reply.file) {
      if (!source->open(*reply.file)) {
        res.status = 500;
        return;
      }
    } else {
      source->text = std::move(reply.body);
      source->length = source->text.size();
    }
    if (reply.ranges) {
      res.set_header("Accept-Ranges", "bytes");
      if (auto range = r.header("range"); range) {
        if (auto parsed = parse_range(*range)) {
          const std::uint64_t size = source->length;
          if (parsed->first >= size) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            source->length = 0;
          } else {
            // With size 0 every start is at or past the end, so this branch runs only when size >=
            // 1 and `size - 1` cannot wrap.
            const std::uint64_t last = std::min<std::uint64_t>(parsed->second.value_or(size - 1), size - 1);
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(parsed->first) + "-" + std::to_string(last) +
                                                "/" + std::to_string(size));
            source->begin = parsed->first;
            source->length = last - parsed->first + 1;
          }
        }
      }
    }
    // No length is declared and stalls or drops are not applied here. Each call sends up to 1 MiB,
    // or `pace` bytes after a wait, until the offset reaches `length`.
    if (reply.chunked) {
      res.set_chunked_content_provider(
          reply.content_type,
          [this, source, pace = reply.pace_bytes, gap = reply.pace_gap](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= source->length) {
              sink.done();
              return true;
            }
            std::size_t n = std::min<std::uint64_t>(source->length - offset, 1 << 20);
            if (pace > 0) {
              if (!wait_delay(gap)) return false;
              n = std::min(n, pace);
            }
            std::string piece;
            return source->read(offset, n, piece) && sink.write(piece.data(), piece.size());
          });
      return;
    }
    // Unshaped or empty bodies are read whole into memory and sent with a fixed length.
    const bool shaped = reply.drop_after || reply.stall_after || reply.pace_bytes > 0 || reply.file;
    if (!shaped || source->length == 0) {
      std::string body;
      if (source->length > 0) source->read(0, static_cast<std::size_t>(source->length), body);
      res.set_content(std::move(body), reply.content_type);
      return;
    }
    // Sends the smallest of the length, `drop_after` and `stall_after`. For length 1000, drop 300
    // and stall 500, it keeps 300 and does not stall, because the stall comes later than the drop.
    // For stall 200 and drop 300, it keeps 200, goes silent, then closes.
    const std::uint64_t keep = std::min<std::uint64_t>(
        source->length,
        std::min<std::uint64_t>(reply.drop_after.value_or(UINT64_MAX), reply.stall_after.value_or(UINT64_MAX)));
    const bool stall = reply.stall_after.has_value() && (!reply.drop_after || *reply.stall_after <= *reply.drop_after);
    // The full length is declared up front, so the client sees a body cut short.
    res.set_content_provider(source->length, reply.content_type,
                             [this, source, keep, stall, hold = reply.stall_for, pace = reply.pace_bytes,
                              gap = reply.pace_gap](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               if (offset >= keep) {
                                 // Silence first when asked, then the connection closes mid-body.
                                 if (stall) wait_delay(hold);
                                 return false;
                               }
                               // Bounded by what the library asked for and by `keep`, then by
                               // pacing and a 1 MiB read cap.
                               std::size_t n = std::min<std::uint64_t>(length, keep - offset);
                               if (pace > 0) {
                                 if (!wait_delay(gap)) return false;
                                 n = std::min(n, pace);
                               }
                               n = std::min<std::size_t>(n, 1 << 20);
                               std::string piece;
                               if (!source->read(offset, n, piece)) return false;
                               return sink.write(piece.data(), piece.size());
                             });
  };

  // Used for GET and OPTIONS, whose body the library has already read.
  const auto plain = [record, respond](const httplib::Request& req, httplib::Response& res) {
    respond(record(req, req.body), res);
  };
  const auto with_body = [this, record, respond](const httplib::Request& req, httplib::Response& res,
                                                 const httplib::ContentReader& reader) {
    std::optional<Reply> early;
    {
      std::lock_guard g(mu_);
      // Early replies are looked up by method and path, ignoring the query.
      auto it = early_.find({req.method, req.target.substr(0, req.target.find('?'))});
      if (it != early_.end()) early = it->second;
    }
    if (early) {
      // The answer goes out first; then the rest of the request is read and
      // dropped, as servers do before closing (closing on unread bytes would
      // reset the connection under the client's feet).
      record(req, std::string());
      // Only the early reply's status, headers, body and content type are used; its delay, range
      // and shaping settings are not.
      res.status = early->status;
      for (const auto& [name, value] : early->headers) res.set_header(name, value);
      res.set_header("Connection", "close");
      // An empty body would leave the provider without any bytes to write, so one space is sent,
      // and the drain inside the provider runs.
      auto body = std::make_shared<std::string>(early->body.empty() ? std::string(" ") : early->body);
      auto drain = std::make_shared<httplib::ContentReader>(reader);
      res.set_content_provider(body->size(), early->content_type,
                               [body, drain](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 if (!sink.write(body->data() + offset, length)) return false;
                                 (*drain)([](const char*, std::size_t) { return true; });
                                 return true;
                               });
      return;
    }
    // Without an early reply, the whole body is read before recording and answering.
    std::string body;
    reader([&](const char* data, std::size_t n) {
      body.append(data, n);
      return true;
    });
    respond(record(req, std::move(body)), res);
  };
  // ".*" sends every path of these methods through recording; `answer` picks the handler.
  server.Get(".*", plain);
  server.Options(".*", plain);
  server.Post(".*", with_body);
  server.Put(".*", with_body);
  server.Patch(".*", with_body);
  server.Delete(".*", with_body);

  // Any bind failure leaves `port_` at or below 0 and throws before a thread is started.
  if (port == 0) {
    port_ = server.bind_to_any_port("127.0.0.1");
  } else if (server.bind_to_port("127.0.0.1", port)) {
    port_ = port;
  } else {
    port_ = -1;
  }
  if (port_ <= 0) throw std::runtime_error("the test site cannot listen on 127.0.0.1");
  // The loop below waits for the listening thread, so tests can connect as soon as the constructor
  // returns.
  thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeSite::~FakeSite() { stop(); }

// `stopping_` is set under `mu_` before notifying, so waiters see it. Pending delays then return
// false before the server stops, and `join` does not wait out long holds. A second call finds the
// thread no longer joinable.
void FakeSite::stop() {
  {
    std::lock_guard g(mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  impl_->server.stop();
  if (thread_.joinable()) thread_.join();
}

// Returns true when the whole delay passed and false as soon as `stop` is requested; `mu_` is
// released while waiting.
bool FakeSite::wait_delay(std::chrono::milliseconds delay) {
  std::unique_lock lock(mu_);
  return !stop_cv_.wait_for(lock, delay, [this] { return stopping_; });
}

std::string FakeSite::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string FakeSite::api_base() const { return origin() + std::string(kApiPrefix); }

// A route starting with '/' is used as it is; any other route gets `kApiPrefix` in front.
std::string FakeSite::path_of(std::string_view route) {
  if (route.starts_with("/")) return std::string(route);
  return std::string(kApiPrefix) + std::string(route);
}

// Registering the same method and path again replaces the earlier handler.
void FakeSite::on(std::string_view method, std::string_view route, Handler handler) {
  std::lock_guard g(mu_);
  routes_[{std::string(method), path_of(route)}] = std::move(handler);
}

void FakeSite::on(std::string_view method, std::string_view route, Reply reply) {
  // The stored reply is copied for each request, so a handler never changes it.
  on(method, route, [reply = std::move(reply)](const Request&) { return reply; });
}

// The n-th request gets the n-th reply, and the last one repeats: with replies A, B, C, requests
// get A, B, C, C. State is shared and has its own lock, because the server may call handlers at
// the same time.
void FakeSite::on_sequence(std::string_view method, std::string_view route, std::vector<Reply> replies) {
  if (replies.empty()) throw std::invalid_argument("on_sequence needs at least one reply");
  struct State {
    std::mutex mu;
    std::vector<Reply> replies;
    std::size_t next = 0;
  };
  auto state = std::make_shared<State>();
  state->replies = std::move(replies);
  on(method, route, [state](const Request&) {
    std::lock_guard g(state->mu);
    const std::size_t i = std::min(state->next, state->replies.size() - 1);
    ++state->next;
    return state->replies[i];
  });
}

// Consulted only for POST, PUT, PATCH and DELETE, which answer before reading the request body.
void FakeSite::on_head(std::string_view method, std::string_view route, Reply reply) {
  std::lock_guard g(mu_);
  early_[{std::string(method), path_of(route)}] = std::move(reply);
}

// Used for any method and path with no route; without it unmatched requests get a 404 error
// envelope.
void FakeSite::otherwise(Handler handler) {
  std::lock_guard g(mu_);
  otherwise_ = std::move(handler);
}

Reply FakeSite::answer(const Request& request) {
  Handler handler;
  {
    std::lock_guard g(mu_);
    // HEAD requests are served by the GET route for the same path.
    auto it = routes_.find({request.method == "HEAD" ? std::string("GET") : request.method, request.path});
    if (it != routes_.end()) handler = it->second;
    else handler = otherwise_;
  }
  // The default answer is 404 with code "not_found" and the method and path in the message.
  if (!handler) return Reply::error(404, "not_found", "Route inconnue : " + request.method + " " + request.path);
  Reply reply = handler(request);
  // A test reads the site's records under this lock once its request came
  // back, then may change what the handler read (a reply's bytes kept by the
  // test). Taking the lock after the handler orders the two; the socket round
  // trip orders them too, but ThreadSanitizer cannot see through it.
  { std::lock_guard g(mu_); }
  return reply;
}

std::vector<Request> FakeSite::requests() const {
  std::lock_guard g(mu_);
  return requests_;
}

// `route` is normalised like a registration, and only the query-free path is compared.
std::vector<Request> FakeSite::requests_to(std::string_view method, std::string_view route) const {
  const std::string path = path_of(route);
  std::vector<Request> out;
  std::lock_guard g(mu_);
  for (const auto& r : requests_) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

// Gives the most recently recorded request, or none when nothing is recorded.
std::optional<Request> FakeSite::last() const {
  std::lock_guard g(mu_);
  if (requests_.empty()) return std::nullopt;
  return requests_.back();
}

std::size_t FakeSite::count() const {
  std::lock_guard g(mu_);
  return requests_.size();
}

// Clears records only; routes, early replies and the observer stay.
void FakeSite::clear_requests() {
  std::lock_guard g(mu_);
  requests_.clear();
}

// The observer runs on a server thread after each request is recorded.
void FakeSite::set_observer(std::function<void(const Request&)> observer) {
  std::lock_guard g(mu_);
  observer_ = std::move(observer);
}

}  // namespace orbel::fake
