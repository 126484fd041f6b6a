/*
 * Turns rasters into int32 arrays and moves such arrays to and from disk. The converters take
 * their shape from planes_of and place cells through column_major, so the change from row order to
 * the file's order happens there; the writer and reader treat the values as one flat run. File
 * errors are reported through the return value and *error.
 */
#include "examples/int32_file.h"

#include <cstdio>
#include <memory>

namespace quorlet_io {
namespace {

constexpr char kMagic[] = "quorlet-int32";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::size_t element_count(const int dims[3]) {
  return static_cast<std::size_t>(dims[0]) * static_cast<std::size_t>(dims[1]) * static_cast<std::size_t>(dims[2]);
}

// Cell (y, x) of plane k, in the column-major order the file uses.
std::size_t column_major(int h, int w, int y, int x, int k) {
  // With h = 2 and w = 3, cell (y 1, x 2) of plane 1 lands at 1 + 2 * (2 + 3 * 1) = 11, the last
  // of 12 values.
  return static_cast<std::size_t>(y) + static_cast<std::size_t>(h) * (x + static_cast<std::size_t>(w) * k);
}

Int32Array planes_of(BITMAP* bmp, int planes) {
  Int32Array arr;
  arr.dims[0] = bmp->h;
  arr.dims[1] = bmp->w;
  arr.dims[2] = planes;
  arr.values.resize(element_count(arr.dims));
  return arr;
}

}  // namespace

// The header comes from dims and the payload from values, so the caller must keep values.size()
// equal to the product of dims.
bool write_int32(const std::string& path, const Int32Array& arr, std::string* error) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    *error = path + ": cannot open for writing";
    return false;
  }
  // Bytes are laid out by hand so the file is little-endian on every host.
  std::vector<unsigned char> bytes(arr.values.size() * 4);
  for (std::size_t i = 0; i < arr.values.size(); i++) {
    std::uint32_t v = static_cast<std::uint32_t>(arr.values[i]);
    for (int k = 0; k < 4; k++) bytes[4 * i + k] = static_cast<unsigned char>(v >> (8 * k));
  }
  bool ok = std::fprintf(f.get(), "%s %d %d %d\n", kMagic, arr.dims[0], arr.dims[1], arr.dims[2]) > 0 &&
            std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
  // The close stands before && ok so that it runs even after a failed write, and its result counts
  // because buffered bytes may be flushed only here. release() keeps FileCloser from closing the
  // file a second time.
  ok = std::fclose(f.release()) == 0 && ok;
  if (!ok) *error = path + ": write failed";
  return ok;
}

// Use *arr only after true is returned: a failed read may have changed dims already, while values
// still has its former contents.
bool read_int32(const std::string& path, Int32Array* arr, std::string* error) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    *error = path + ": cannot open";
    return false;
  }
  char magic[32] = {0};
  // The width 31 leaves room for the terminator in magic. The newline is taken with fgetc because
  // white space in the scanf format would also swallow payload bytes such as 0x20 or 0x0A.
  if (std::fscanf(f.get(), "%31s %d %d %d", magic, &arr->dims[0], &arr->dims[1], &arr->dims[2]) != 4 ||
      std::string(magic) != kMagic || std::fgetc(f.get()) != '\n' || arr->dims[0] < 0 || arr->dims[1] < 0 ||
      arr->dims[2] < 0) {
    *error = path + ": not a quorlet-int32 file";
    return false;
  }
  // The header is checked against the file's size before anything is
  // allocated, so a damaged header cannot ask for a huge block.
  long start = std::ftell(f.get());
  bool sized = start >= 0 && std::fseek(f.get(), 0, SEEK_END) == 0;
  long end = sized ? std::ftell(f.get()) : -1;
  sized = sized && end >= start && std::fseek(f.get(), start, SEEK_SET) == 0;
  std::size_t count = 0;
  bool overflow = __builtin_mul_overflow(static_cast<std::size_t>(arr->dims[0]),
                                         static_cast<std::size_t>(arr->dims[1]), &count) ||
                  __builtin_mul_overflow(count, static_cast<std::size_t>(arr->dims[2]), &count);
  // Dividing the remaining bytes avoids an overflow in count * 4. Dims 2 3 2 need 12 values: 48
  // bytes pass, 47 give 11 and are refused. Bytes beyond the payload are accepted.
  if (!sized || overflow || count > static_cast<std::size_t>(end - start) / 4) {
    *error = path + ": file is shorter than its header says";
    return false;
  }
  std::vector<unsigned char> bytes(count * 4);
  if (std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
    *error = path + ": file is shorter than its header says";
    return false;
  }
  arr->values.resize(count);
  for (std::size_t i = 0; i < arr->values.size(); i++) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; k++) v |= static_cast<std::uint32_t>(bytes[4 * i + k]) << (8 * k);
    arr->values[i] = static_cast<std::int32_t>(v);
  }
  return true;
}

Int32Array field_to_array(BITMAP* field) {
  Int32Array arr = planes_of(field, 2);
  for (int y = 0; y < field->h; y++)
    for (int x = 0; x < field->w; x++) {
      int xp, yp;
      getnn(field, x, y, xp, yp);
      arr.values[column_major(field->h, field->w, y, x, 0)] = xp;
      arr.values[column_major(field->h, field->w, y, x, 1)] = yp;
    }
  return arr;
}

Int32Array raster_to_array(BITMAP* raster) {
  Int32Array arr = planes_of(raster, 1);
  for (int y = 0; y < raster->h; y++)
    for (int x = 0; x < raster->w; x++) arr.values[column_major(raster->h, raster->w, y, x, 0)] = raster->line[y][x];
  return arr;
}

}  // namespace quorlet_io
