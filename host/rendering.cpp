#include "host/rendering.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <ranges>

namespace quillo {
namespace {

// Renderer names of Mesa's CPU rasterisers. Virtual machines' GPUs (virgl, SVGA3D) pass work to
// the host's GPU and count as hardware.
constexpr std::array<std::string_view, 4> kSoftwareRenderers = {"llvmpipe", "softpipe", "swrast",
                                                                "software rasterizer"};

bool contains_ignoring_case(std::string_view text, std::string_view word) {
  return !std::ranges::search(text, word, [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
          }).empty();
}

bool equals_ignoring_case(std::string_view text, std::string_view word) {
  return text.size() == word.size() && contains_ignoring_case(text, word);
}

bool is_set(const std::optional<std::string>& value) { return value && !value->empty(); }

void add_chosen(std::string& list, std::string_view name, const std::optional<std::string>& value,
                bool chosen) {
  if (!chosen) return;
  if (!list.empty()) list += ", ";
  list += std::string(name) + "=" + *value;
}

std::string mebibytes(int bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

}  // namespace

bool is_gl_on_cpu_chosen(std::optional<std::string_view> libgl_always_software) {
  if (!libgl_always_software) return false;
  // Mesa's env_var_as_boolean with false as its default: only these values are true.
  constexpr std::array<std::string_view, 5> kTrue = {"1", "y", "yes", "t", "true"};
  return std::ranges::any_of(kTrue, [&](std::string_view word) {
    return equals_ignoring_case(*libgl_always_software, word);
  });
}

bool is_engine_variable_on(std::optional<std::string_view> value) {
  return value && !value->empty() && *value != "0";
}

bool tunes_allocator(std::optional<std::string_view> glibc_tunables) {
  if (!glibc_tunables) return false;
  constexpr std::string_view kAllocatorNamespace = "glibc.malloc.";
  for (const auto pair : std::views::split(*glibc_tunables, ':')) {
    const std::string_view text(pair.begin(), pair.end());
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, equals);
    if (name.size() > kAllocatorNamespace.size() && name.starts_with(kAllocatorNamespace)) {
      return true;
    }
  }
  return false;
}

bool RenderingVariables::toolkit_chosen() const {
  return is_set(gsk_renderer) || is_gl_on_cpu_chosen(libgl_always_software);
}

bool RenderingVariables::engine_chosen() const {
  return is_engine_variable_on(webkit_disable_compositing) ||
         is_engine_variable_on(webkit_disable_dmabuf) ||
         is_engine_variable_on(webkit_cpu_rendering) || is_gl_on_cpu_chosen(libgl_always_software);
}

bool RenderingVariables::allocator_tuned() const {
  return tunes_allocator(glibc_tunables) || is_set(malloc_mmap_threshold) ||
         is_set(malloc_trim_threshold);
}

std::string RenderingVariables::chosen() const {
  std::string list;
  add_chosen(list, "GSK_RENDERER", gsk_renderer, is_set(gsk_renderer));
  add_chosen(list, "WEBKIT_DISABLE_COMPOSITING_MODE", webkit_disable_compositing,
             is_engine_variable_on(webkit_disable_compositing));
  add_chosen(list, "WEBKIT_DISABLE_DMABUF_RENDERER", webkit_disable_dmabuf,
             is_engine_variable_on(webkit_disable_dmabuf));
  add_chosen(list, "LIBGL_ALWAYS_SOFTWARE", libgl_always_software,
             is_gl_on_cpu_chosen(libgl_always_software));
  add_chosen(list, "WEBKIT_SKIA_ENABLE_CPU_RENDERING", webkit_cpu_rendering,
             is_engine_variable_on(webkit_cpu_rendering));
  add_chosen(list, "GLIBC_TUNABLES", glibc_tunables, tunes_allocator(glibc_tunables));
  add_chosen(list, "MALLOC_MMAP_THRESHOLD_", malloc_mmap_threshold, is_set(malloc_mmap_threshold));
  add_chosen(list, "MALLOC_TRIM_THRESHOLD_", malloc_trim_threshold, is_set(malloc_trim_threshold));
  return list.empty() ? "none" : list;
}

GlKind classify_gl_renderer(std::optional<std::string_view> renderer) {
  if (!renderer) return GlKind::None;
  for (std::string_view name : kSoftwareRenderers) {
    if (contains_ignoring_case(*renderer, name)) return GlKind::Software;
  }
  return GlKind::Hardware;
}

bool needs_gl_probe(const RenderingVariables& user) {
  return !(user.toolkit_chosen() && user.engine_chosen());
}

RenderingPath choose_rendering_path(GlKind gl, std::string_view renderer,
                                    const RenderingVariables& user) {
  RenderingPath path;
  if (!needs_gl_probe(user)) {
    path.description = "as the user's variables set it";
    return path;
  }
  const std::string seen =
      gl == GlKind::None ? std::string("no GL") : "GL renderer \"" + std::string(renderer) + "\"";
  if (gl == GlKind::Hardware) {
    path.description = "GPU path (" + seen + ")";
    return path;
  }
  path.lean = true;
  path.description = "lean path (" + seen + "):";
  // GL on the CPU costs the toolkit most of its memory (the rasteriser's compiled shaders) and
  // several hundred milliseconds of shader compiling before the window first shows, and the
  // engine's GL painting of page content is the slowest way to paint it there. The engine's
  // compositor waits for the next frame and then composites it with GL before the toolkit can
  // draw it: without it a key reaches the screen in a third of the time, with the least memory;
  // CSS animations, WebGL and video show fewer frames (bench/README.md has the figures).
  if (!user.toolkit_chosen()) path.toolkit_renderer = "cairo";
  path.keep_frame_memory = !user.toolkit_chosen() && !user.allocator_tuned();
  path.description +=
      user.toolkit_chosen() ? " toolkit renderer as the user set it;" : " toolkit renderer cairo;";
  path.engine_cpu_painting = !user.engine_chosen();
  path.description += user.engine_chosen() ? " engine as the user set it"
                                           : " engine painting on the CPU, not composited";
  return path;
}

std::string describe_settings(const RenderingPath& path, const RenderingVariables& user) {
  std::string text = path.toolkit_renderer ? "GSK_RENDERER set to " + *path.toolkit_renderer
                                           : std::string("GSK_RENDERER left");
  text += path.engine_cpu_painting
              ? "; WEBKIT_SKIA_ENABLE_CPU_RENDERING set to 1; hardware-acceleration policy never"
              : "; WEBKIT_SKIA_ENABLE_CPU_RENDERING left; hardware-acceleration policy left";
  if (path.keep_frame_memory) {
    text += "; allocator thresholds set (mmap " + mebibytes(kLargestHeapBuffer) + ", trim " +
            mebibytes(kKeptFreeMemory) + ")";
  } else {
    text += user.allocator_tuned() ? "; allocator thresholds left as the user tuned them"
                                   : "; allocator thresholds left";
  }
  return text + "; user's variables left alone: " + user.chosen();
}

}  // namespace quillo
