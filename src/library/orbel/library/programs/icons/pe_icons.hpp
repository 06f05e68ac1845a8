#pragma once
// Icons stored in a Windows executable or DLL: the icon groups of its
// resource directory, each written out as an .ico file image.
//
// Every offset and size is checked against the file before it is used; the
// resource directory is read exactly three levels deep (type, name,
// language), so no loop in it can be followed.
//
//   auto source = icons::FileSource::open(path);
//   auto pe = icons::PeImage::open(*source);
//   for (const auto& group : pe->icon_groups()) { auto ico = pe->group_ico(group); ... }

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orbel/library/programs/icons/byte_source.hpp"

namespace orbel::icons {

// Groups past this many are not listed.
inline constexpr std::size_t kMaxIconGroups = 4096;
// The image data one group may gather; a member that would pass it is
// left out, like one whose resource is missing.
inline constexpr std::size_t kMaxGroupDataBytes = 32u << 20;

struct IconGroup {
  std::optional<std::uint32_t> id;  // a numeric name
  std::string name;                 // a text name (UTF-8) otherwise
  std::string directory;            // the group resource: 6-byte header, then 14-byte members
};

struct PeSection {
  std::uint32_t virtual_address = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_offset = 0;
};

class PeImage {
 public:
  // A PE32+ image, else a PE32 one, whose header declares the resource
  // directory slot (at least 3 data directories); none otherwise.
  static std::optional<PeImage> open(const ByteSource& source);

  bool is_pe32_plus() const { return pe32_plus_; }

  // The RT_GROUP_ICON entries in directory order, each with its first
  // language; a group whose header is malformed (reserved word not 0, type
  // neither 1 nor 2, size other than 6 + 14 × count) is left out.
  std::vector<IconGroup> icon_groups() const;

  // The group as an .ico file image: its header, one 16-byte entry per
  // member (the member's first 12 bytes, then the offset of its data), then
  // the data of each member's RT_ICON (RT_CURSOR for a cursor group)
  // resource, first language. Offsets follow the data actually appended; a
  // member whose resource is missing adds none. Only the first members that
  // an icon reader looks at get their data read.
  std::string group_ico(const IconGroup& group) const;

 private:
  struct Entry;
  struct DataEntry {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
  };

  PeImage(const ByteSource& source, std::vector<PeSection> sections, std::uint32_t root)
      : source_(&source), sections_(std::move(sections)), root_(root) {}

  std::optional<std::string> read_rva(std::uint64_t rva, std::size_t length) const;
  // The first `at_most` entries of the directory at `offset`.
  std::optional<std::vector<Entry>> directory(std::uint32_t offset, std::size_t at_most = SIZE_MAX) const;
  std::optional<std::vector<Entry>> type_directory(std::uint32_t type) const;
  std::optional<DataEntry> first_language(const Entry& name) const;
  std::string entry_name(const Entry& entry) const;

  const ByteSource* source_;
  std::vector<PeSection> sections_;
  std::uint32_t root_ = 0;  // the resource directory's RVA
  bool pe32_plus_ = false;
};

// The PNG of the icon group that `index` selects (>= 0: its position in
// directory order; < 0: the group whose numeric id is -index), else of the
// first other group that gives one, in directory order; none when no group
// does or the bytes are no PE image.
std::optional<std::string> pe_icon_png(const ByteSource& source, std::int32_t index);

}  // namespace orbel::icons
