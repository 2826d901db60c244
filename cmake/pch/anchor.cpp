// Gives each target that holds a precompiled header (cmake/QvrxModule.cmake, qvrx_pch) something
// to compile.
namespace {
[[maybe_unused]] int anchor = 0;
}
