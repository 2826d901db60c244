// What nearly every unit test reads: the test framework and the C++ library's headers
// (cmake/pch/library.h), compiled once per build tree (QVRX_PCH, cmake/QvrxModule.cmake).
#include <gtest/gtest.h>

#include "library.h"
