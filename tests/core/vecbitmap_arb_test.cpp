/*
 * Builds small grids of unsigned lists, saves them to temporary files and compares the bytes and
 * the stderr text with literal values. The expected layout is 32-bit little-endian words: the
 * number of words that follow, the width, the height, then for each cell in row order its list
 * length and its elements. Calls that must fail end the process, so they run as death tests that
 * match exit status 1 and the whole message.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "oracle.h"

namespace {

using ::testing::ExitedWithCode;
using Bytes = std::vector<unsigned char>;

struct ArbDeleter {
  void operator()(VECBITMAP_ARB* a) const { destroy_vecbitmap_arb(a); }
};
using Arb = std::unique_ptr<VECBITMAP_ARB, ArbDeleter>;

// Builds the expected file contents, low byte first on any host: 0x01020304 becomes 04 03 02 01.
Bytes words_le(std::initializer_list<unsigned> words) {
  Bytes out;
  for (unsigned w : words)
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<unsigned char>(w >> s));
  return out;
}

// A file that cannot be opened gives an empty vector, so a missing output shows up as a byte
// mismatch.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Escapes regex metacharacters of a literal path.
std::string regex_quote(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

class SaveArb : public ::testing::Test {
 protected:
  std::string path_for(const char* name) {
    // The process id keeps test processes running at the same time from sharing a file.
    return ::testing::TempDir() + "quorlet_arb_" + std::to_string(getpid()) + "_" + name;
  }
  void TearDown() override {
    for (const std::string& p : made) std::remove(p.c_str());
  }
  // Saves arb and returns the bytes of the file and the console text.
  Bytes save(VECBITMAP_ARB* arb, const char* name, std::string* console = nullptr) {
    std::string path = path_for(name);
    // Recorded before the save, so TearDown removes the file whatever the outcome of the test.
    made.push_back(path);
    ::testing::internal::CaptureStderr();
    save_vecbitmap_arb(path.c_str(), arb);
    std::string err = ::testing::internal::GetCapturedStderr();
    if (console) *console = err;
    return read_file(path);
  }
  std::vector<std::string> made;
};

TEST_F(SaveArb, EmptyRaster) {
  Arb arb(create_vecbitmap_arb(0, 0));
  std::string console;
  EXPECT_EQ(save(arb.get(), "empty", &console), words_le({2, 0, 0}));
  EXPECT_EQ(console, "number of elements: 2\n");
}

TEST_F(SaveArb, ListsInStoredThenSortedOrder) {
  Arb arb(create_vecbitmap_arb(2, 1));
  *arb->get(0, 0) = {5, 3};
  std::string console;
  // The leading 6 counts two size words, two list lengths and two elements; the empty second cell
  // still writes its 0.
  EXPECT_EQ(save(arb.get(), "stored", &console), words_le({6, 2, 1, 2, 5, 3, 0}));
  EXPECT_EQ(console, "number of elements: 6\n");
  sort_vecbitmap_arb(arb.get());
  EXPECT_EQ(save(arb.get(), "sorted"), words_le({6, 2, 1, 2, 3, 5, 0}));
}

TEST_F(SaveArb, CellsInRowOrderAndFileReplaced) {
  Arb arb(create_vecbitmap_arb(2, 2));
  arb->get(1, 0)->push_back(0xFFFFFFFFu);
  arb->get(0, 1)->assign({7, 8});
  std::string path = path_for("replaced");
  {
    std::ofstream old(path, std::ios::binary);
    // 200 old bytes are more than the 40 of the new file, so a save that did not truncate would
    // leave a visible tail.
    old << std::string(200, 'x');
  }
  Bytes got = save(arb.get(), "replaced");
  EXPECT_EQ(got, words_le({9, 2, 2, 0, 1, 0xFFFFFFFFu, 2, 7, 8, 0}));
}

TEST(VecbitmapArb, CellAccessAndSort) {
  Arb arb(create_vecbitmap_arb(3, 2));
  EXPECT_EQ(arb->w, 3);
  EXPECT_EQ(arb->h, 2);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) {
      // Cells lie in one array, row after row: with width 3, cell (2, 1) is element 5.
      EXPECT_EQ(arb->get(x, y), arb->data + x + y * 3);
      EXPECT_TRUE(arb->get(x, y)->empty());
    }
  *arb->get(2, 1) = {7, 1, 7};
  *arb->get(0, 0) = {0x80000000u, 5};  // unsigned order
  sort_vecbitmap_arb(arb.get());
  // Sorting keeps duplicates.
  EXPECT_EQ(*arb->get(2, 1), (std::vector<unsigned>{1, 7, 7}));
  EXPECT_EQ(*arb->get(0, 0), (std::vector<unsigned>{5, 0x80000000u}));
}

TEST(VecbitmapArb, NullCellArrayIsReleased) {
  // Held as a raw pointer because the test itself calls destroy; an Arb would release it a second
  // time.
  VECBITMAP_ARB* arb = create_vecbitmap_arb(1, 1);
  delete[] arb->data;
  arb->data = nullptr;
  destroy_vecbitmap_arb(arb);
}

TEST(VecbitmapArbDeath, SizesThatCannotBeHeld) {
  // A negative side is refused, and so is a product of about 2^62 cells, whose size in bytes no
  // longer fits 64 bits.
  EXPECT_EXIT(create_vecbitmap_arb(-1, 3), ExitedWithCode(1), "^size too large: -1 x 3 x 1\n$");
  EXPECT_EXIT(create_vecbitmap_arb(INT_MAX, INT_MAX), ExitedWithCode(1),
              "^size too large: 2147483647 x 2147483647 x 1\n$");
}

#if !defined(__SANITIZE_ADDRESS__)
// Lists for 2^38 cells can be counted but not allocated: one line instead
// of an exception. AddressSanitizer's allocator would stop the process its
// own way, so this runs in the plain build only.
TEST(VecbitmapArbDeath, AllocationThatFailsEndsWithOneLine) {
  EXPECT_EXIT(create_vecbitmap_arb(1 << 20, 1 << 18), ExitedWithCode(1),
              "^out of memory for " + std::to_string((1ULL << 38) * sizeof(std::vector<unsigned>)) + " bytes\n$");
}
#endif

TEST(VecbitmapArb, WriteUnsignedIsLittleEndian) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(write_unsigned(f, 0x01020304u));
  std::rewind(f);
  unsigned char got[5] = {0};
  // Asking for five bytes and getting four shows that nothing follows the word.
  EXPECT_EQ(std::fread(got, 1, 5, f), 4u);
  EXPECT_EQ(got[0], 0x04);
  EXPECT_EQ(got[1], 0x03);
  EXPECT_EQ(got[2], 0x02);
  EXPECT_EQ(got[3], 0x01);
  std::fclose(f);
}

TEST_F(SaveArb, UnopenablePathEndsBeforeCounting) {
  Arb arb(create_vecbitmap_arb(1, 1));
  std::string path = path_for("no_such_dir") + "/file.bin";
  // The pattern is anchored at both ends, so a count line printed before the failed open would
  // break the match.
  EXPECT_EXIT(save_vecbitmap_arb(path.c_str(), arb.get()), ExitedWithCode(1),
              "^cannot open " + regex_quote(path) + " for writing\n$");
}

TEST(VecbitmapArbDeath, FailedWritesEnd) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // A small file fails when it is flushed at close, a large one while the
  // words are written.
  for (int w : {1, 3000}) {
    Arb arb(create_vecbitmap_arb(w, 1));
    EXPECT_EXIT(save_vecbitmap_arb("/dev/full", arb.get()), ExitedWithCode(1),
                "^number of elements: [0-9]+\nwrite failed: /dev/full\n$")
        << "w=" << w;
  }
}

}  // namespace
