#include "host/rendering.hpp"

#include <algorithm>
#include <array>
#include <cctype>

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

}  // namespace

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
  path.keep_frame_memory = !user.toolkit_chosen() && !user.allocator_tuned;
  path.description +=
      user.toolkit_chosen() ? " toolkit renderer as the user set it;" : " toolkit renderer cairo;";
  path.engine_cpu_painting = !user.engine_chosen();
  path.description += user.engine_chosen() ? " engine as the user set it"
                                           : " engine painting on the CPU, not composited";
  return path;
}

}  // namespace quillo
