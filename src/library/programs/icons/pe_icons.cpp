#include "orbel/library/programs/icons/pe_icons.hpp"

#include <algorithm>
#include <string_view>

#include "orbel/base/endian.hpp"
#include "orbel/base/utf8.hpp"
#include "orbel/image/ico.hpp"
#include "orbel/library/programs/icons/icon_png.hpp"

namespace orbel::icons {

// One entry of a resource directory: a name (a numeric id, or with the high
// bit the offset of a text) and a target (with the high bit the offset of a
// directory one level down, else of a data entry).
struct PeImage::Entry {
  std::uint32_t name = 0;
  std::uint32_t target = 0;
};

namespace {

// The MS-DOS stub's header: "MZ", ..., the offset of the PE header at 0x3C.
namespace dos {
constexpr std::size_t kSize = 64;
constexpr std::size_t kPeHeaderAt = 0x3C;
}  // namespace dos

// "PE\0\0", then the COFF file header (20 bytes), then the optional header.
namespace coff {
constexpr std::string_view kSignature{"PE\0\0", 4};
constexpr std::size_t kSectionCountAt = 4 + 2;
constexpr std::size_t kOptionalSizeAt = 4 + 16;
constexpr std::size_t kOptionalAt = 4 + 20;
// Windows loads no image with more sections.
constexpr std::uint16_t kMaxSections = 96;
}  // namespace coff

// The optional header: its magic, then (at an offset that differs between
// PE32+ and PE32) the number of data directories and the directories
// (8 bytes each: RVA, size); the resource directory is the third.
namespace optional_header {
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::size_t kPe32PlusCountAt = 108;
constexpr std::size_t kPe32CountAt = 92;
constexpr std::size_t kDirectoryEntrySize = 8;
constexpr std::uint32_t kResourceSlot = 2;
}  // namespace optional_header

// IMAGE_SECTION_HEADER: name, virtual size, virtual address, raw size, raw
// offset, ...
namespace section {
constexpr std::size_t kSize = 40;
constexpr std::size_t kVirtualAddressAt = 12;
constexpr std::size_t kRawSizeAt = 16;
constexpr std::size_t kRawOffsetAt = 20;
}  // namespace section

// IMAGE_RESOURCE_DIRECTORY: characteristics, time, version, then the counts
// of named and numbered entries (8 bytes each) that follow it.
namespace resource {
constexpr std::size_t kDirectorySize = 16;
constexpr std::size_t kNamedCountAt = 12;
constexpr std::size_t kIdCountAt = 14;
constexpr std::size_t kEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;  // RVA, size, code page, reserved
constexpr std::uint32_t kHighBit = 0x80000000;
constexpr std::uint32_t kCursor = 1;  // RT_CURSOR
constexpr std::uint32_t kIcon = 3;    // RT_ICON
constexpr std::uint32_t kGroupIcon = 14;
}  // namespace resource

// GRPICONDIR: reserved, type (1 icon, 2 cursor), count; then GRPICONDIRENTRY
// members: the 12 bytes an .ico entry starts with, then the member's id.
namespace group {
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kTypeAt = 2;
constexpr std::size_t kCountAt = 4;
constexpr std::size_t kMemberSize = 14;
constexpr std::size_t kMemberHeadSize = 12;
constexpr std::size_t kMemberIdAt = 12;
constexpr std::size_t kIcoEntrySize = 16;
constexpr std::uint16_t kIconType = 1;
constexpr std::uint16_t kCursorType = 2;
constexpr std::size_t kMaxSize = kHeaderSize + kMemberSize * 0xFFFF;
}  // namespace group

bool has_high_bit(std::uint32_t v) { return (v & resource::kHighBit) != 0; }
std::uint32_t low_bits(std::uint32_t v) { return v & ~resource::kHighBit; }

}  // namespace

std::optional<PeImage> PeImage::open(const ByteSource& source) {
  const auto stub = source.read(0, dos::kSize);
  if (!stub || !stub->starts_with("MZ")) return std::nullopt;
  const std::uint64_t pe_at = *read_le32(*stub, dos::kPeHeaderAt);
  const auto file_header = source.read(pe_at, coff::kOptionalAt);
  if (!file_header || !file_header->starts_with(coff::kSignature)) return std::nullopt;
  const std::uint16_t section_count = *read_le16(*file_header, coff::kSectionCountAt);
  const std::uint16_t optional_size = *read_le16(*file_header, coff::kOptionalSizeAt);
  const auto optional = source.read(pe_at + coff::kOptionalAt, optional_size);
  if (!optional || section_count > coff::kMaxSections) return std::nullopt;

  // PE32+ first, then PE32: they differ in where the directories start.
  const auto magic = read_le16(*optional, 0);
  std::size_t count_at = 0;
  if (magic == optional_header::kPe32PlusMagic) {
    count_at = optional_header::kPe32PlusCountAt;
  } else if (magic == optional_header::kPe32Magic) {
    count_at = optional_header::kPe32CountAt;
  } else {
    return std::nullopt;
  }
  const auto directory_count = read_le32(*optional, count_at);
  if (!directory_count || *directory_count <= optional_header::kResourceSlot) return std::nullopt;
  const auto root = read_le32(*optional,
                              count_at + 4 + optional_header::kResourceSlot * optional_header::kDirectoryEntrySize);
  if (!root) return std::nullopt;

  const auto table = source.read(pe_at + coff::kOptionalAt + optional_size, section_count * section::kSize);
  if (!table) return std::nullopt;
  std::vector<PeSection> sections;
  sections.reserve(section_count);
  for (std::size_t at = 0; at < table->size(); at += section::kSize) {
    sections.push_back(PeSection{
        .virtual_address = *read_le32(*table, at + section::kVirtualAddressAt),
        .raw_size = *read_le32(*table, at + section::kRawSizeAt),
        .raw_offset = *read_le32(*table, at + section::kRawOffsetAt),
    });
  }
  PeImage image(source, std::move(sections), *root);
  image.pe32_plus_ = magic == optional_header::kPe32PlusMagic;
  return image;
}

std::optional<std::string> PeImage::read_rva(std::uint64_t rva, std::size_t length) const {
  // The first section whose bytes in the file hold the whole range.
  for (const PeSection& s : sections_) {
    if (rva < s.virtual_address) continue;
    const std::uint64_t inside = rva - s.virtual_address;
    if (inside > s.raw_size || s.raw_size - inside < length) continue;
    return source_->read(std::uint64_t{s.raw_offset} + inside, length);
  }
  return std::nullopt;
}

std::optional<std::vector<PeImage::Entry>> PeImage::directory(std::uint32_t offset, std::size_t at_most) const {
  const std::uint64_t at = std::uint64_t{root_} + offset;
  const auto head = read_rva(at, resource::kDirectorySize);
  if (!head) return std::nullopt;
  const std::size_t count = std::min<std::size_t>(
      std::size_t{*read_le16(*head, resource::kNamedCountAt)} + *read_le16(*head, resource::kIdCountAt), at_most);
  const auto table = read_rva(at + resource::kDirectorySize, count * resource::kEntrySize);
  if (!table) return std::nullopt;
  std::vector<Entry> entries(count);
  for (std::size_t i = 0; i < count; ++i) {
    entries[i] = Entry{*read_le32(*table, i * resource::kEntrySize), *read_le32(*table, i * resource::kEntrySize + 4)};
  }
  return entries;
}

std::optional<std::vector<PeImage::Entry>> PeImage::type_directory(std::uint32_t type) const {
  if (root_ == 0) return std::nullopt;
  const auto types = directory(0);
  if (!types) return std::nullopt;
  const auto found = std::ranges::find_if(*types, [&](const Entry& e) { return e.name == type; });
  if (found == types->end() || !has_high_bit(found->target)) return std::nullopt;
  return directory(low_bits(found->target));
}

std::optional<PeImage::DataEntry> PeImage::first_language(const Entry& name) const {
  if (!has_high_bit(name.target)) return std::nullopt;
  // Only the first language is used: a directory declaring thousands costs
  // one entry's read.
  const auto languages = directory(low_bits(name.target), 1);
  if (!languages || languages->empty() || has_high_bit(languages->front().target)) return std::nullopt;
  const auto data = read_rva(std::uint64_t{root_} + languages->front().target, resource::kDataEntrySize);
  if (!data) return std::nullopt;
  return DataEntry{*read_le32(*data, 0), *read_le32(*data, 4)};
}

std::string PeImage::entry_name(const Entry& entry) const {
  // A counted UTF-16 text.
  const std::uint64_t at = std::uint64_t{root_} + low_bits(entry.name);
  const auto length = read_rva(at, 2);
  if (!length) return {};
  const auto text = read_rva(at + 2, std::size_t{*read_le16(*length, 0)} * 2);
  return text ? utf16le_to_utf8(*text) : std::string();
}

std::vector<IconGroup> PeImage::icon_groups() const {
  std::vector<IconGroup> groups;
  const auto names = type_directory(resource::kGroupIcon);
  if (!names) return groups;
  for (const Entry& entry : *names) {
    if (groups.size() == kMaxIconGroups) break;
    const auto data = first_language(entry);
    if (!data || data->size < group::kHeaderSize || data->size > group::kMaxSize) continue;
    auto bytes = read_rva(data->rva, data->size);
    if (!bytes) continue;
    const std::uint16_t reserved = *read_le16(*bytes, 0);
    const std::uint16_t type = *read_le16(*bytes, group::kTypeAt);
    const std::uint16_t count = *read_le16(*bytes, group::kCountAt);
    if (reserved != 0 || (type != group::kIconType && type != group::kCursorType) ||
        data->size != group::kHeaderSize + group::kMemberSize * count) {
      continue;
    }
    IconGroup out;
    if (has_high_bit(entry.name)) {
      out.name = entry_name(entry);
    } else {
      out.id = entry.name;
    }
    out.directory = std::move(*bytes);
    groups.push_back(std::move(out));
  }
  return groups;
}

std::string PeImage::group_ico(const IconGroup& g) const {
  const std::string_view dir = g.directory;
  const std::uint16_t type = *read_le16(dir, group::kTypeAt);
  const std::uint16_t count = *read_le16(dir, group::kCountAt);
  const auto images = type_directory(type == group::kCursorType ? resource::kCursor : resource::kIcon);

  // Data only for the members an icon reader looks at.
  std::vector<std::string> data(count);
  std::size_t budget = kMaxGroupDataBytes;
  for (std::size_t i = 0; i < std::min<std::size_t>(count, image::kMaxIcoEntries) && images; ++i) {
    const std::uint16_t id = *read_le16(dir, group::kHeaderSize + i * group::kMemberSize + group::kMemberIdAt);
    const auto member = std::ranges::find_if(*images, [&](const Entry& e) { return e.name == id; });
    if (member == images->end()) continue;
    const auto entry = first_language(*member);
    if (!entry || entry->size > budget) continue;
    if (auto bytes = read_rva(entry->rva, entry->size)) {
      budget -= bytes->size();
      data[i] = std::move(*bytes);
    }
  }

  std::string out(dir.substr(0, group::kHeaderSize));
  std::uint64_t offset = group::kHeaderSize + group::kIcoEntrySize * std::uint64_t{count};
  for (std::size_t i = 0; i < count; ++i) {
    out += dir.substr(group::kHeaderSize + i * group::kMemberSize, group::kMemberHeadSize);
    append_le32(out, static_cast<std::uint32_t>(offset));
    offset += data[i].size();
  }
  for (const std::string& bytes : data) out += bytes;
  return out;
}

std::optional<std::string> pe_icon_png(const ByteSource& source, std::int32_t index) {
  const auto pe = PeImage::open(source);
  if (!pe) return std::nullopt;
  const auto groups = pe->icon_groups();
  std::optional<std::size_t> selected;
  if (index < 0) {
    const std::int64_t id = -std::int64_t{index};
    const auto found = std::ranges::find_if(groups, [&](const IconGroup& g) { return g.id && *g.id == id; });
    if (found != groups.end()) selected = static_cast<std::size_t>(found - groups.begin());
  } else if (static_cast<std::size_t>(index) < groups.size()) {
    selected = static_cast<std::size_t>(index);
  }
  // The selected group, then the others in order (a group gives the same
  // answer each time, so none is tried twice).
  if (selected) {
    if (auto png = ico_to_png(pe->group_ico(groups[*selected]))) return png;
  }
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i == selected) continue;
    if (auto png = ico_to_png(pe->group_ico(groups[i]))) return png;
  }
  return std::nullopt;
}

}  // namespace orbel::icons
