// The picture sniffer and header reader on arbitrary bytes: no crash, no
// read outside the buffer, a readable size only for a known format, and a
// pixel storage for every format.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "orbel/image/header.hpp"

using namespace orbel::image;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto format = sniff(bytes);
  const ImageSize sniffed = header_size(bytes);
  if (!format && !sniffed.unreadable()) __builtin_trap();
  if (format && header_size_as(bytes, *format) != sniffed) __builtin_trap();
  for (ImageFormat f :
       {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::WebP, ImageFormat::Gif, ImageFormat::Bmp, ImageFormat::Ico}) {
    const ImageSize s = header_size_as(bytes, f);
    if ((s.width == 0) != (s.height == 0)) __builtin_trap();  // unreadable is all zero
    // The chunk walk stays within the bytes and gives a decoded pixel its bytes.
    if (pixel_storage(bytes, f).pixel_bytes == 0) __builtin_trap();
  }
  return 0;
}
