#include "examples/png_io.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quorlet_png {

BITMAP* read_rgb_png(const std::string& path, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = path + ": cannot read PNG (" + image.message + ")";
    return nullptr;
  }
  if (!(image.format & PNG_FORMAT_FLAG_COLOR)) {
    png_image_free(&image);
    *error = path + ": not an RGB image (grey PNG)";
    return nullptr;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> buf(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) {
    *error = path + ": cannot decode PNG (" + image.message + ")";
    png_image_free(&image);
    return nullptr;
  }
  int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  BITMAP* img = create_bitmap(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const png_byte* px = &buf[(static_cast<std::size_t>(y) * w + x) * 3];
      img->line[y][x] = px[0] | (px[1] << 8) | (px[2] << 16);
    }
  return img;
}

bool write_rgb_png(const std::string& path, BITMAP* img, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(img->w);
  image.height = static_cast<png_uint_32>(img->h);
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> buf(static_cast<std::size_t>(img->w) * img->h * 3);
  for (int y = 0; y < img->h; y++)
    for (int x = 0; x < img->w; x++) {
      int c = img->line[y][x];
      png_byte* px = &buf[(static_cast<std::size_t>(y) * img->w + x) * 3];
      px[0] = static_cast<png_byte>(c & 255);
      px[1] = static_cast<png_byte>((c >> 8) & 255);
      px[2] = static_cast<png_byte>((c >> 16) & 255);
    }
  if (!png_image_write_to_file(&image, path.c_str(), 0, buf.data(), 0, nullptr)) {
    *error = path + ": cannot write PNG (" + image.message + ")";
    return false;
  }
  return true;
}

BITMAP* resize_bilinear(BITMAP* src, int w, int h) {
  BITMAP* out = create_bitmap(w, h);
  for (int y = 0; y < h; y++) {
    double fy = h > 1 ? static_cast<double>(y) * (src->h - 1) / (h - 1) : 0;
    int y0 = std::min(static_cast<int>(fy), src->h - 1), y1 = std::min(y0 + 1, src->h - 1);
    double ty = fy - y0;
    for (int x = 0; x < w; x++) {
      double fx = w > 1 ? static_cast<double>(x) * (src->w - 1) / (w - 1) : 0;
      int x0 = std::min(static_cast<int>(fx), src->w - 1), x1 = std::min(x0 + 1, src->w - 1);
      double tx = fx - x0;
      int cell = 0;
      for (int k = 0; k < 3; k++) {
        auto ch = [&](int c) { return (c >> (8 * k)) & 255; };
        double top = ch(src->line[y0][x0]) * (1 - tx) + ch(src->line[y0][x1]) * tx;
        double bot = ch(src->line[y1][x0]) * (1 - tx) + ch(src->line[y1][x1]) * tx;
        int v = static_cast<int>(top * (1 - ty) + bot * ty + 0.5);
        cell |= std::clamp(v, 0, 255) << (8 * k);
      }
      out->line[y][x] = cell;
    }
  }
  return out;
}

}  // namespace quorlet_png
