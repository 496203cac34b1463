#include "host/rendering.hpp"

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace quillo {
namespace {

TEST(GlRendererTest, ClassifiesRendererStrings) {
  struct Case {
    std::optional<std::string_view> renderer;
    GlKind expected;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", GlKind::Software},
      {"LLVMPIPE", GlKind::Software},
      {"softpipe", GlKind::Software},
      {"Mesa X11 swrast", GlKind::Software},
      {"Software Rasterizer", GlKind::Software},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", GlKind::Hardware},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", GlKind::Hardware},
      {"NVIDIA GeForce GTX 1660/PCIe/SSE2", GlKind::Hardware},
      {"virgl (Intel(R) Iris(R) Xe Graphics)", GlKind::Hardware},
      {"SVGA3D; build: RELEASE;  LLVM;", GlKind::Hardware},
      {"", GlKind::Hardware},
      {std::nullopt, GlKind::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_gl_renderer(c.renderer), c.expected) << c.renderer.value_or("(no GL)");
  }
}

// The user's variables against the display's GL: what the shell sets for the toolkit and the
// engine (`engine`: painting on the CPU and compositing off, which go together).
TEST(RenderingPathTest, DecisionTable) {
  const std::optional<std::string> unset;
  struct Case {
    const char* name;
    GlKind gl;
    RenderingVariables user;
    bool lean;
    std::optional<std::string> toolkit_renderer;
    bool engine;
  };
  const Case cases[] = {
      {"gpu", GlKind::Hardware, {}, false, unset, false},
      {"gpu, user variables",
       GlKind::Hardware,
       {.gsk_renderer = "gl", .webkit_disable_compositing = "1", .webkit_disable_dmabuf = "1"},
       false,
       unset,
       false},
      {"software", GlKind::Software, {}, true, "cairo", true},
      {"no GL", GlKind::None, {}, true, "cairo", true},
      {"software, GSK_RENDERER", GlKind::Software, {.gsk_renderer = "ngl"}, true, unset, true},
      {"no GL, GSK_RENDERER", GlKind::None, {.gsk_renderer = "gl"}, true, unset, true},
      {"no GL, empty GSK_RENDERER", GlKind::None, {.gsk_renderer = ""}, true, unset, true},
      {"software, compositing mode",
       GlKind::Software,
       {.webkit_disable_compositing = "0"},
       true,
       "cairo",
       false},
      {"no GL, compositing mode",
       GlKind::None,
       {.webkit_disable_compositing = "1"},
       true,
       "cairo",
       false},
      {"software, dmabuf renderer",
       GlKind::Software,
       {.webkit_disable_dmabuf = "1"},
       true,
       "cairo",
       false},
      {"software, LIBGL_ALWAYS_SOFTWARE",
       GlKind::Software,
       {.libgl_always_software = "1"},
       false,
       unset,
       false},
      {"no GL, LIBGL_ALWAYS_SOFTWARE",
       GlKind::None,
       {.libgl_always_software = "true"},
       false,
       unset,
       false},
      {"software, CPU painting",
       GlKind::Software,
       {.webkit_cpu_rendering = "0"},
       true,
       "cairo",
       false},
      {"no GL, both chosen",
       GlKind::None,
       {.gsk_renderer = "cairo", .webkit_disable_compositing = "1"},
       false,
       unset,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RenderingPath path = choose_rendering_path(c.gl, "renderer", c.user);
    EXPECT_EQ(path.lean, c.lean);
    EXPECT_EQ(path.toolkit_renderer, c.toolkit_renderer);
    EXPECT_EQ(path.engine_cpu_painting, c.engine);
    EXPECT_FALSE(path.description.empty());
  }
}

// The shell's own process keeps freed frame buffers for reuse when it chose GTK's cairo renderer,
// unless the user tuned the allocator.
TEST(RenderingPathTest, KeepsFrameMemoryForTheCairoRendererItChose) {
  struct Case {
    const char* name;
    GlKind gl;
    RenderingVariables user;
    bool keep;
  };
  const Case cases[] = {
      {"gpu", GlKind::Hardware, {}, false},
      {"software", GlKind::Software, {}, true},
      {"no GL", GlKind::None, {}, true},
      {"software, engine chosen", GlKind::Software, {.webkit_cpu_rendering = "1"}, true},
      {"software, GSK_RENDERER", GlKind::Software, {.gsk_renderer = "cairo"}, false},
      {"software, allocator tuned", GlKind::Software, {.allocator_tuned = true}, false},
      {"software, LIBGL_ALWAYS_SOFTWARE", GlKind::Software, {.libgl_always_software = "1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_rendering_path(c.gl, "renderer", c.user).keep_frame_memory, c.keep);
  }
}

TEST(RenderingPathTest, NoProbeWhenTheUserChoseForBoth) {
  EXPECT_TRUE(needs_gl_probe({}));
  EXPECT_TRUE(needs_gl_probe({.gsk_renderer = "cairo"}));
  EXPECT_TRUE(needs_gl_probe({.webkit_disable_compositing = "1"}));
  EXPECT_FALSE(needs_gl_probe({.gsk_renderer = "cairo", .webkit_disable_compositing = "1"}));
  EXPECT_FALSE(needs_gl_probe({.libgl_always_software = "1"}));
  EXPECT_FALSE(needs_gl_probe({.gsk_renderer = "gl", .webkit_cpu_rendering = "1"}));
}

TEST(RenderingPathTest, DescriptionNamesTheRenderer) {
  const RenderingPath path =
      choose_rendering_path(GlKind::Software, "llvmpipe (LLVM 15.0.6, 256 bits)", {});
  EXPECT_EQ(path.description,
            "lean path (GL renderer \"llvmpipe (LLVM 15.0.6, 256 bits)\"): toolkit renderer cairo; "
            "engine painting on the CPU, not composited");
}

}  // namespace
}  // namespace quillo
