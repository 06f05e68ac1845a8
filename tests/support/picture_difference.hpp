#pragma once
// How far two decoded pictures of one size and band count are apart: the
// mean absolute difference per band value (0 for identical pixels).

#include <vips/vips.h>

#include "orbel/image/image.hpp"

namespace orbel::testing {

inline double mean_difference(const orbel::image::Image& a, const orbel::image::Image& b) {
  VipsImage* diff = nullptr;
  VipsImage* abs = nullptr;
  double mean = 1e9;
  if (vips_subtract(a.vips(), b.vips(), &diff, nullptr) == 0 && vips_abs(diff, &abs, nullptr) == 0) {
    vips_avg(abs, &mean, nullptr);
  }
  if (abs != nullptr) g_object_unref(abs);
  if (diff != nullptr) g_object_unref(diff);
  return mean;
}

}  // namespace orbel::testing
