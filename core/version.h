// The library's version, the same as the version of its CMake package
// (find_package(quorlet 0.1) checks the package; these macros let code check
// the headers it was compiled against).
#ifndef QUORLET_CORE_VERSION_H
#define QUORLET_CORE_VERSION_H

#define QUORLET_VERSION_MAJOR 0
#define QUORLET_VERSION_MINOR 1
#define QUORLET_VERSION_PATCH 0
// "MAJOR.MINOR.PATCH".
#define QUORLET_VERSION "0.1.0"

#endif
