/*
 * Moves 24-bit colour rasters between PNG files and memory through libpng's simplified API, and
 * resamples them. A cell holds red in bits 0-7, green in 8-15 and blue in 16-23, while the PNG
 * buffers hold three bytes per pixel without row padding, so reading and writing convert cell by
 * cell. The caller owns the rasters returned.
 */
#include "examples/png_io.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace quorlet_png {

namespace {

// Releases the reader's state however reading ends (also when an
// allocation throws); png_image_free is a no-op once the image is finished.
struct ImageReader {
  png_image image;
  ImageReader() {
    // libpng needs the struct zeroed and its version set before the first call; the zeroed state
    // also lets the destructor run after a failed open.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~ImageReader() { png_image_free(&image); }
};

struct BitmapDeleter {
  void operator()(BITMAP* b) const { destroy_bitmap(b); }
};

}  // namespace

BITMAP* read_rgb_png(const std::string& path, std::string* error) {
  ImageReader reader;
  png_image& image = reader.image;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = path + ": cannot read PNG (" + image.message + ")";
    return nullptr;
  }
  // image.format still describes the file here. The request for PNG_FORMAT_RGB below overwrites
  // it, so this test has to come first.
  if (!(image.format & PNG_FORMAT_FLAG_COLOR)) {
    *error = path + ": not an RGB image (grey PNG)";
    return nullptr;
  }
  // Only the header has been read: the size it claims is checked before
  // anything of that size is allocated (a few bytes can claim terabytes).
  const std::size_t w = image.width, h = image.height;
  if (w * h > kMaxPixels) {
    *error = path + ": PNG header claims " + std::to_string(w) + " x " + std::to_string(h) +
             " pixels, more than the " + std::to_string(kMaxPixels) + " this program reads";
    return nullptr;
  }
  image.format = PNG_FORMAT_RGB;
  // A PNG has at least one row and one column, so the pixel limit bounds each side too and both
  // casts to int keep their value.
  std::unique_ptr<BITMAP, BitmapDeleter> img(create_bitmap(static_cast<int>(w), static_cast<int>(h)));
  // Left uninitialised: a short file fails before most of it is touched.
  std::unique_ptr<png_byte[]> buf(new png_byte[w * h * 3]);
  if (!png_image_finish_read(&image, nullptr, buf.get(), 0, nullptr)) {
    *error = path + ": cannot decode PNG (" + image.message + ")";
    return nullptr;
  }
  for (std::size_t y = 0; y < h; y++)
    for (std::size_t x = 0; x < w; x++) {
      const png_byte* px = &buf[(y * w + x) * 3];
      // Bytes 10, 20, 30 give 10 + 5120 + 1966080 = 1971210.
      img->line[y][x] = px[0] | (px[1] << 8) | (px[2] << 16);
    }
  return img.release();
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

// Maps the corner pixels of the output onto those of src, which must not be empty. Going from 3
// columns to 5, x = 1 samples at 1 * 2 / 4 = 0.5, halfway between columns 0 and 1. A side of 1
// reads index 0, which also avoids dividing by zero.
BITMAP* resize_bilinear(BITMAP* src, int w, int h) {
  BITMAP* out = create_bitmap(w, h);
  for (int y = 0; y < h; y++) {
    double fy = h > 1 ? static_cast<double>(y) * (src->h - 1) / (h - 1) : 0;
    // On the last row y1 is held at y0, so the row blends with itself instead of reading past the
    // raster.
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
        // Adding 0.5 before the truncating cast rounds to nearest, as the blend is not negative:
        // 127.5 becomes 128.
        int v = static_cast<int>(top * (1 - ty) + bot * ty + 0.5);
        cell |= std::clamp(v, 0, 255) << (8 * k);
      }
      out->line[y][x] = cell;
    }
  }
  return out;
}

}  // namespace quorlet_png
