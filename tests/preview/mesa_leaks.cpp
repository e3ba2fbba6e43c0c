
namespace vistrel {
// Mesa's software OpenGL driver holds a few small blocks to the end and is unloaded before the
// leak report runs, so the report can neither name them nor be told to skip them. The tests that
// open a window leave leak checking to those that do not; every other check stays on.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "detect_leaks=0";
}

}  // namespace vistrel
