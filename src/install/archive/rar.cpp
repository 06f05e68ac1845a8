// RAR archives through the UnRAR library, in two passes: the first only
// reads the headers, so that a refused or encrypted entry stops the install
// before anything is written; the second extracts.

#include <string>
#include <vector>

#include <fmt/format.h>

#include "orbel/base/utf8.hpp"
#include "orbel/install/archive/staging.hpp"
#include "orbel/install/archive/utf8_locale.hpp"
#include "orbel/install/extract.hpp"

// dll.hpp defines HANDLE, UINT, LPARAM... as macros: keep it last.
#include <dll.hpp>

namespace orbel::archive {
namespace fs = std::filesystem;
namespace {

// Names the call that returned a code, since one code reads differently for opening, header
// reading and processing.
enum class RarCall { Open, Header, Process };

std::string rar_result_text(int code, RarCall call) {
  switch (code) {
    case ERAR_END_ARCHIVE: return "Archive end";
    case ERAR_NO_MEMORY: return "Not enough memory";
    case ERAR_BAD_DATA:
      return call == RarCall::Open     ? "Archive header damaged"
             : call == RarCall::Header ? "File header damaged"
                                       : "File CRC error";
    case ERAR_BAD_ARCHIVE: return "Not a RAR archive";
    case ERAR_UNKNOWN_FORMAT: return call == RarCall::Open ? "Unknown encryption" : "Unknown archive format";
    case ERAR_EOPEN: return call == RarCall::Process ? "Could not open next volume" : "Could not open archive";
    case ERAR_ECREATE: return "Could not create file";
    case ERAR_ECLOSE: return "Could not close file";
    case ERAR_EREAD: return "Read error";
    case ERAR_EWRITE: return "Write error";
    case ERAR_SMALL_BUF: return "Archive comment was truncated to fit to buffer";
    case ERAR_UNKNOWN: return "Unknown error";
    case ERAR_MISSING_PASSWORD: return "Password for encrypted archive not specified";
    case ERAR_EREFERENCE: return "Cannot open file source for reference record";
    case ERAR_BAD_PASSWORD: return "Wrong password was specified";
    default: return fmt::format("Unknown error ({})", code);
  }
}

// The user sees a French message with UnRAR's reason appended.
CommandError unreadable(int code, RarCall call) {
  return command_error_owned(err::bad_archive, fmt::format("Archive RAR illisible : {}", rar_result_text(code, call)));
}

// wchar_t is UTF-32 here.
std::string wide_to_utf8(const wchar_t* w) {
  std::string out;
  for (; *w != 0; ++w) append_utf8(out, static_cast<char32_t>(*w));
  return out;
}

// Well-formed UTF-8 only; none otherwise (the caller then uses the bytes).
std::optional<std::wstring> utf8_to_wide(std::string_view s) {
  std::wstring out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length; a stray continuation byte or a lead of five bytes or more is
    // refused.
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return std::nullopt;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return std::nullopt;
      cp = cp << 6 | (cc & 0x3Fu);
    }
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, values past U+10FFFF and surrogates; e.g. C0 80 decodes to 0, below
    // 0x80.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out += static_cast<wchar_t>(cp);
    i += len;
  }
  return out;
}

// One instance is shared by both passes and reaches the callback through UserData.
struct CallbackState {
  std::string next_volume;
  // Set while an entry is unpacked: its bytes come here, not to UnRAR's own
  // file writer, so that they are buffered and hashed like every format's.
  EntryWriter* sink = nullptr;
  // Set when the sink fails; the callback then returns -1 to stop UnRAR.
  std::error_code write_failure;
};

// Returns 1 to go on, -1 to stop and 0 for every other message.
int CALLBACK on_rar_message(UINT msg, LPARAM user, LPARAM p1, LPARAM p2) {
  auto* state = reinterpret_cast<CallbackState*>(user);
  if (msg == UCM_CHANGEVOLUMEW || msg == UCM_CHANGEVOLUME) {
    state->next_volume = msg == UCM_CHANGEVOLUMEW ? wide_to_utf8(reinterpret_cast<const wchar_t*>(p1))
                                                  : std::string(reinterpret_cast<const char*>(p1));
    // Notified: go on. Asked for a volume that is not there: stop.
    return p2 == RAR_VOL_NOTIFY ? 1 : -1;
  }
  if (msg == UCM_PROCESSDATA) {
    // Without a sink the data is dropped, but processing goes on.
    if (state->sink == nullptr) return 1;
    auto written = state->sink->write(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(p1), static_cast<std::size_t>(p2)));
    if (written) return 1;
    state->write_failure = written.error();
    return -1;
  }
  // Password requests included: no data, so nothing encrypted is ever read.
  return 0;
}

// Owns one UnRAR archive handle and closes it on destruction; the name buffers live as long as the
// handle.
class RarHandle {
 public:
  RarHandle(const fs::path& archive, unsigned mode, CallbackState& state) : state_(state) {
    const std::string narrow = archive.string();
    name_.assign(narrow.begin(), narrow.end());
    name_.push_back('\0');
    RAROpenArchiveDataEx data{};
    data.ArcName = name_.data();
    if (auto wide = utf8_to_wide(narrow)) {
      wname_.assign(wide->begin(), wide->end());
      wname_.push_back(L'\0');
      data.ArcNameW = wname_.data();
    }
    data.OpenMode = mode;
    data.Callback = on_rar_message;
    data.UserData = reinterpret_cast<LPARAM>(&state_);
    handle_ = ::RAROpenArchiveEx(&data);
    // A null handle with result 0 counts as out of memory, so open_result is never 0 while handle_
    // is null.
    open_result_ = handle_ == nullptr && data.OpenResult == 0 ? ERAR_NO_MEMORY : static_cast<int>(data.OpenResult);
  }
  ~RarHandle() {
    if (handle_ != nullptr) ::RARCloseArchive(handle_);
  }
  RarHandle(const RarHandle&) = delete;
  RarHandle& operator=(const RarHandle&) = delete;

  int open_result() const { return open_result_; }

  // The callback and state are set again before every call on the handle.
  int read_header(RARHeaderDataEx& header) {
    ::RARSetCallback(handle_, on_rar_message, reinterpret_cast<LPARAM>(&state_));
    return ::RARReadHeaderEx(handle_, &header);
  }
  int skip() {
    ::RARSetCallback(handle_, on_rar_message, reinterpret_cast<LPARAM>(&state_));
    return ::RARProcessFileW(handle_, RAR_SKIP, nullptr, nullptr);
  }
  // Decodes the current entry (its CRC checked) into the callback's sink.
  int unpack() {
    ::RARSetCallback(handle_, on_rar_message, reinterpret_cast<LPARAM>(&state_));
    // RAR_TEST decodes without UnRAR writing a file, so the bytes arrive only through
    // UCM_PROCESSDATA.
    return ::RARProcessFileW(handle_, RAR_TEST, nullptr, nullptr);
  }

 private:
  CallbackState& state_;
  std::vector<char> name_;
  std::vector<wchar_t> wname_;
  HANDLE handle_ = nullptr;
  int open_result_ = 0;
};

constexpr unsigned kEncrypted = RHDF_ENCRYPTED;
constexpr unsigned kDirectory = RHDF_DIRECTORY;
// HostOS value for Unix; the mode bits under mask 0xF000 equal 0xA000 for a symbolic link.
constexpr unsigned kHostUnix = 3;

// Symbolic links, junctions, hard links and file copies all point UnRAR at
// another path; none is ever created.
bool is_redirection(const RARHeaderDataEx& h) {
  return h.RedirType != 0 || (h.HostOS == kHostUnix && (h.FileAttr & 0xF000u) == 0xA000u);
}

struct CheckedName {
  std::string name;  // with "/" separators, as shown to the user
  std::optional<fs::path> rel;
};

// Backslashes become slashes before check_entry_path, which leaves rel empty for a name it
// refuses.
CheckedName check_name(const RARHeaderDataEx& h) {
  CheckedName c{wide_to_utf8(h.FileNameW), std::nullopt};
  for (char& ch : c.name)
    if (ch == '\\') ch = '/';
  c.rel = check_entry_path(c.name);
  return c;
}

// The writer's error is recorded on staging; the returned value is dropped.
void writer_failure(Staging& staging, const std::error_code& ec) { (void)write_error(staging, ec); }

}  // namespace

std::expected<void, CommandError> extract_rar(const fs::path& archive, Staging& staging) {
  ScopedUtf8Locale utf8;
  CallbackState state;
  // One header is reused and cleared before each read.
  auto header = std::make_unique<RARHeaderDataEx>();

  {  // Checking pass.
    RarHandle rar(archive, RAR_OM_LIST, state);
    if (rar.open_result() != 0) return std::unexpected(unreadable(rar.open_result(), RarCall::Open));
    for (;;) {
      *header = RARHeaderDataEx{};
      const int rc = rar.read_header(*header);
      if (rc == ERAR_END_ARCHIVE) break;
      if (rc != 0) return std::unexpected(unreadable(rc, RarCall::Header));
      // Each entry is skipped first, which is how the next header is reached.
      if (const int sk = rar.skip(); sk != 0) return std::unexpected(unreadable(sk, RarCall::Process));
      const CheckedName c = check_name(*header);
      if (!c.rel) return std::unexpected(unsafe_entry_error(c.name));
      if ((header->Flags & kEncrypted) != 0)
        return std::unexpected(
            command_error(err::bad_archive, "Archive RAR protégée par mot de passe : installation impossible."));
      if (is_redirection(*header)) return std::unexpected(unsafe_entry_error(c.name));
    }
  }

  // The second pass repeats the name and link checks on each header.
  RarHandle rar(archive, RAR_OM_EXTRACT, state);
  if (rar.open_result() != 0) return std::unexpected(unreadable(rar.open_result(), RarCall::Open));
  for (;;) {
    *header = RARHeaderDataEx{};
    const int rc = rar.read_header(*header);
    if (rc == ERAR_END_ARCHIVE) break;
    if (rc != 0) return std::unexpected(unreadable(rc, RarCall::Header));
    const CheckedName c = check_name(*header);
    if (!c.rel || is_redirection(*header)) return std::unexpected(unsafe_entry_error(c.name));
    const fs::path target = staging.work / *c.rel;
    // A directory is made and its entry skipped.
    if ((header->Flags & kDirectory) != 0) {
      if (auto made = make_dirs(target); !made) return made;
      if (const int sk = rar.skip(); sk != 0) return std::unexpected(unreadable(sk, RarCall::Process));
      continue;
    }
    if (auto made = make_dirs(target.parent_path()); !made) return made;
    // Our own writer stands in for UnRAR's: its failures keep UnRAR's words.
    auto failed = [&](const std::error_code& ec, int code) {
      writer_failure(staging, ec);
      return std::unexpected(unreadable(code, RarCall::Process));
    };
    EntryWriter& writer = *staging.writer;
    // A failure left by an earlier buffered write stops the loop before the next file is opened.
    if (auto behind = writer.failed(); !behind) return failed(behind.error(), ERAR_EWRITE);
    if (auto opened = writer.open(target); !opened) return failed(opened.error(), ERAR_ECREATE);
    // The sink is set only around unpack, so skips and the checking pass write nothing.
    state.sink = &writer;
    state.write_failure = {};
    const int ex = rar.unpack();
    state.sink = nullptr;
    // Checked before UnRAR's code, so the writer's own error is the one reported.
    if (state.write_failure) {
      writer.abandon();
      return failed(state.write_failure, ERAR_EWRITE);
    }
    if (ex != 0) {
      writer.abandon();
      return std::unexpected(unreadable(ex, RarCall::Process));
    }
    if (auto done = writer.finish(); !done) return failed(done.error(), ERAR_EWRITE);
  }
  // Pending writes are flushed at the end, and a failure there is reported as a write error.
  if (auto drained = staging.writer->drain(); !drained) {
    writer_failure(staging, drained.error());
    return std::unexpected(unreadable(ERAR_EWRITE, RarCall::Process));
  }
  return {};
}

}  // namespace orbel::archive
