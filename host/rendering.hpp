#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillo {

// How the shell reads the user's variables: only a value that means a choice counts as the
// user's, and an empty value never does.
// - GSK_RENDERER: any non-empty value (GTK warns about a name it does not know and takes its
//   default; the shell leaves such a value alone all the same).
// - LIBGL_ALWAYS_SOFTWARE: what Mesa reads as true, "1", "y", "yes", "t" or "true" in any case.
//   Mesa (env_var_as_boolean, false by default) takes any other value ("0", "n", "no", "f",
//   "false", but also "off", "on", "2" or " 1") for false and stays on the GPU, so none of them is
//   a choice of GL on the CPU.
// - WEBKIT_DISABLE_COMPOSITING_MODE, WEBKIT_DISABLE_DMABUF_RENDERER and
//   WEBKIT_SKIA_ENABLE_CPU_RENDERING: WebKitGTK turns each on when it is set to anything but "0",
//   "false" and "no" included, and so does the shell. WebKitGTK takes an empty value for "on" too;
//   the shell does not count it, and on the lean path turns off the same compositing itself.
// - GLIBC_TUNABLES: only an allocator tunable, a `glibc.malloc.` name with a value (even an empty
//   one, which glibc reads as 0) in glibc's colon-separated list of `name=value` pairs; a name
//   without "=" is one glibc skips.
// - MALLOC_MMAP_THRESHOLD_ and MALLOC_TRIM_THRESHOLD_: any non-empty value.
bool is_gl_on_cpu_chosen(std::optional<std::string_view> libgl_always_software);
bool is_engine_variable_on(std::optional<std::string_view> value);
bool tunes_allocator(std::optional<std::string_view> glibc_tunables);

// The user's own rendering variables, each as found in the environment (nullopt when unset).
struct RenderingVariables {
  std::optional<std::string> gsk_renderer = std::nullopt;
  std::optional<std::string> webkit_disable_compositing = std::nullopt;
  std::optional<std::string> webkit_disable_dmabuf = std::nullopt;
  std::optional<std::string> libgl_always_software = std::nullopt;
  std::optional<std::string> webkit_cpu_rendering = std::nullopt;
  std::optional<std::string> glibc_tunables = std::nullopt;
  std::optional<std::string> malloc_mmap_threshold = std::nullopt;
  std::optional<std::string> malloc_trim_threshold = std::nullopt;

  // Whether the user chose how the toolkit, or the engine, draws, or tuned the C library's
  // allocator: then the shell leaves it be.
  bool toolkit_chosen() const;
  bool engine_chosen() const;
  bool allocator_tuned() const;
  // The variables that count as the user's choice, as NAME=value separated by ", ", in the order
  // above; "none" when there are none.
  std::string chosen() const;
};

// What GL the display offers, from the renderer string its GL driver reports.
enum class GlKind {
  Hardware,  // a GPU, real or a virtual machine's pass-through
  Software,  // a rasteriser on the CPU (llvmpipe, softpipe, swrast)
  None,      // no GL at all
};

// Classifies a GL renderer string, such as "llvmpipe (LLVM 15.0.6, 256 bits)"; nullopt is a
// display without GL.
GlKind classify_gl_renderer(std::optional<std::string_view> renderer);

// How the shell draws. The GPU path changes nothing: the toolkit and the engine take their own
// defaults. The lean path is for displays without a GPU, where every GL call runs on the CPU: the
// toolkit draws with cairo, and the engine paints the page on the CPU without compositing it, so
// that a typed key reaches the screen without a GL frame in between; animations then repaint
// the page instead of moving layers, which is slower.
struct RenderingPath {
  bool lean = false;
  // GSK_RENDERER value the shell sets before the first window realises; nullopt leaves it.
  std::optional<std::string> toolkit_renderer;
  // Whether the engine paints the page on the CPU without compositing it: its processes are
  // started with painting on the CPU, and web views are created with its hardware-acceleration
  // policy "never", so the web process paints into shared memory and the toolkit draws that,
  // with no GL in between.
  bool engine_cpu_painting = false;
  // Whether the shell's own process keeps freed memory for reuse instead of handing it back to
  // the system at once: the toolkit's cairo renderer takes a new buffer the size of the window
  // for every frame, and a buffer fresh from the system costs a page fault for every page.
  bool keep_frame_memory = false;
  // One line for the debug log: the path, and why.
  std::string description;
};

// The allocator's thresholds when the shell keeps freed memory: buffers up to the largest the
// allocator takes from its heap (its limit on 64-bit systems) come from the heap, which keeps up
// to a few frames of a full-screen window of freed memory instead of handing it back.
inline constexpr int kLargestHeapBuffer = 32 * 1024 * 1024;
inline constexpr int kKeptFreeMemory = 64 * 1024 * 1024;

// Whether the GL renderer must be asked for at all: not when the user already chose for both.
bool needs_gl_probe(const RenderingVariables& user);

// The decision table: the display's GL and the user's variables in, the path out. A variable the
// user set always wins over the shell's choice for the part it governs; when the user chose for
// both parts, `gl` is not looked at.
RenderingPath choose_rendering_path(GlKind gl, std::string_view renderer,
                                    const RenderingVariables& user);

// One line for the debug log: what the shell sets for `path` (GSK_RENDERER, the engine's
// WEBKIT_SKIA_ENABLE_CPU_RENDERING, the web views' hardware-acceleration policy, the allocator's
// thresholds), each set or left, and which of the user's variables it left alone.
std::string describe_settings(const RenderingPath& path, const RenderingVariables& user);

}  // namespace quillo
