#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillo {

// The user's own rendering variables, each as found in the environment (nullopt when unset), in
// this order: GSK_RENDERER, WEBKIT_DISABLE_COMPOSITING_MODE, WEBKIT_DISABLE_DMABUF_RENDERER,
// LIBGL_ALWAYS_SOFTWARE and WEBKIT_SKIA_ENABLE_CPU_RENDERING; then whether the user tuned the C
// library's allocator (GLIBC_TUNABLES, MALLOC_MMAP_THRESHOLD_ or MALLOC_TRIM_THRESHOLD_ set).
struct RenderingVariables {
  std::optional<std::string> gsk_renderer = std::nullopt;
  std::optional<std::string> webkit_disable_compositing = std::nullopt;
  std::optional<std::string> webkit_disable_dmabuf = std::nullopt;
  std::optional<std::string> libgl_always_software = std::nullopt;
  std::optional<std::string> webkit_cpu_rendering = std::nullopt;
  bool allocator_tuned = false;

  // Whether the user chose how the toolkit, or the engine, draws: then the shell leaves it be.
  bool toolkit_chosen() const { return gsk_renderer || libgl_always_software; }
  bool engine_chosen() const {
    return webkit_disable_compositing || webkit_disable_dmabuf || webkit_cpu_rendering ||
           libgl_always_software;
  }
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

// Whether the GL renderer must be asked for at all: not when the user already chose for both.
bool needs_gl_probe(const RenderingVariables& user);

// The decision table: the display's GL and the user's variables in, the path out. A variable the
// user set always wins over the shell's choice for the part it governs; when the user chose for
// both parts, `gl` is not looked at.
RenderingPath choose_rendering_path(GlKind gl, std::string_view renderer,
                                    const RenderingVariables& user);

}  // namespace quillo
