// The C++ library's headers that nearly every source of the program reads, compiled once per build
// tree and kind of source (QVRX_PCH, cmake/QvrxModule.cmake). Only the C++ library: the program's
// own headers change too often, and headers that put names in the global namespace would meet
// the sources' own file-local names.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>
