#include "orbel/library/programs/icons/icon_png.hpp"

namespace orbel::icons {

std::optional<std::string> icon_png(const image::Image& picture) {
  image::Image fitted = picture;
  if (picture.width() > kIconSide) {
    auto scaled = image::resize(picture, image::fit_within(picture.size(), {kIconSide, kIconSide}),
                                image::Filter::Lanczos3);
    if (!scaled) return std::nullopt;
    fitted = std::move(*scaled);
  }
  auto png = image::encode_png(fitted);
  if (!png) return std::nullopt;
  return std::move(*png);
}

std::optional<std::string> ico_to_png(std::string_view ico) {
  // The picture module reads the directory in that order and decodes PNG
  // images with its PNG loader, bitmaps with our own reader.
  auto picture = image::decode_as(ico, image::ImageFormat::Ico);
  if (!picture) return std::nullopt;
  return icon_png(*picture);
}

}  // namespace orbel::icons
