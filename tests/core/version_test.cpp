// The version macros of the headers against the version of the CMake
// package, which the build passes in as QUORLET_PACKAGE_VERSION*.
#include <gtest/gtest.h>

#include <string>

#include "quorlet.h"

namespace {

TEST(Version, MacrosEqualThePackageVersion) {
  EXPECT_STREQ(QUORLET_VERSION, QUORLET_PACKAGE_VERSION);
  EXPECT_EQ(QUORLET_VERSION_MAJOR, QUORLET_PACKAGE_VERSION_MAJOR);
  EXPECT_EQ(QUORLET_VERSION_MINOR, QUORLET_PACKAGE_VERSION_MINOR);
  EXPECT_EQ(QUORLET_VERSION_PATCH, QUORLET_PACKAGE_VERSION_PATCH);
  EXPECT_EQ(std::string(QUORLET_VERSION), std::to_string(QUORLET_VERSION_MAJOR) + "." +
                                              std::to_string(QUORLET_VERSION_MINOR) + "." +
                                              std::to_string(QUORLET_VERSION_PATCH));
}

}  // namespace
