/*
 * Checks the choice between normal rendering and a lean path that works on the CPU.
 * classify_gl_renderer turns the GL renderer string into a GlKind, choose_rendering_path combines
 * that kind with the user's environment variables, and describe_settings puts the outcome into
 * words. needs_gl_probe tells from the variables alone whether the GL kind has to be found out
 * first. The predicates that read single variables have their own tables, because each library
 * involved has its own idea of what counts as set.
 */
#include "host/rendering.hpp"

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace quillo {
namespace {

// No string means no GL, while an empty string still counts as hardware. Case is ignored. The word
// LLVM alone must not decide: the AMD and SVGA3D strings contain it too and are hardware here.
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
  // An empty optional means that the shell leaves GSK_RENDERER alone, as opposed to a name that it
  // sets.
  const std::optional<std::string> unset;
  struct Case {
    const char* name;
    GlKind gl;
    // Designated initialisers must follow the order in which the fields are declared, so
    // reordering the fields of RenderingVariables breaks these tables.
    RenderingVariables user;
    // True in exactly those rows where the shell sets something: the toolkit renderer, the engine
    // or both.
    bool lean;
    std::optional<std::string> toolkit_renderer;
    bool engine;
  };
  // Toolkit and engine are decided separately. On software GL, gsk_renderer "ngl" leaves the
  // toolkit to the user while the engine is still set, and webkit_disable_compositing "false" does
  // the reverse, since that text turns the variable on. Empty values count as unset, and so does
  // "0" for the engine variables. A true LIBGL_ALWAYS_SOFTWARE settles both halves, because the
  // user asked for GL on the CPU.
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
      {"no GL, empty GSK_RENDERER", GlKind::None, {.gsk_renderer = ""}, true, "cairo", true},
      {"software, compositing mode",
       GlKind::Software,
       {.webkit_disable_compositing = "false"},
       true,
       "cairo",
       false},
      {"software, compositing mode 0",
       GlKind::Software,
       {.webkit_disable_compositing = "0"},
       true,
       "cairo",
       true},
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
      {"software, LIBGL_ALWAYS_SOFTWARE 0",
       GlKind::Software,
       {.libgl_always_software = "0"},
       true,
       "cairo",
       true},
      {"no GL, empty LIBGL_ALWAYS_SOFTWARE",
       GlKind::None,
       {.libgl_always_software = ""},
       true,
       "cairo",
       true},
      {"software, CPU painting",
       GlKind::Software,
       {.webkit_cpu_rendering = "1"},
       true,
       "cairo",
       false},
      {"software, CPU painting 0",
       GlKind::Software,
       {.webkit_cpu_rendering = "0"},
       true,
       "cairo",
       true},
      {"software, empty engine variables",
       GlKind::Software,
       {.webkit_disable_compositing = "", .webkit_disable_dmabuf = "", .webkit_cpu_rendering = ""},
       true,
       "cairo",
       true},
      {"no GL, both chosen",
       GlKind::None,
       {.gsk_renderer = "cairo", .webkit_disable_compositing = "1"},
       false,
       unset,
       false},
  };
  for (const Case& c : cases) {
    // The expectations are the same lines for all rows, so the trace is what names the failing
    // one.
    SCOPED_TRACE(c.name);
    // The kind is passed separately from the renderer string, so a fixed text serves for all rows.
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
  // What counts is who chose cairo: a user's gsk_renderer "cairo" gives false although the
  // renderer is the same. The engine's variables have no influence. A non-empty malloc threshold
  // gives false, but glibc_tunables does so only when it names an allocator tunable, so the rtld
  // row stays true.
  const Case cases[] = {
      {"gpu", GlKind::Hardware, {}, false},
      {"software", GlKind::Software, {}, true},
      {"no GL", GlKind::None, {}, true},
      {"software, engine chosen", GlKind::Software, {.webkit_cpu_rendering = "1"}, true},
      {"software, GSK_RENDERER", GlKind::Software, {.gsk_renderer = "cairo"}, false},
      {"software, allocator tuned",
       GlKind::Software,
       {.glibc_tunables = "glibc.malloc.trim_threshold=0"},
       false},
      {"software, other tunables",
       GlKind::Software,
       {.glibc_tunables = "glibc.rtld.optional_static_tls=2048"},
       true},
      {"software, mmap threshold", GlKind::Software, {.malloc_mmap_threshold = "131072"}, false},
      {"software, trim threshold", GlKind::Software, {.malloc_trim_threshold = "0"}, false},
      {"software, empty thresholds",
       GlKind::Software,
       {.malloc_mmap_threshold = "", .malloc_trim_threshold = ""},
       true},
      {"software, LIBGL_ALWAYS_SOFTWARE", GlKind::Software, {.libgl_always_software = "1"}, false},
      {"software, LIBGL_ALWAYS_SOFTWARE no",
       GlKind::Software,
       {.libgl_always_software = "no"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_rendering_path(c.gl, "renderer", c.user).keep_frame_memory, c.keep);
  }
}

// The probe can be skipped only when its answer could change nothing: the user has chosen for both
// toolkit and engine, or a true LIBGL_ALWAYS_SOFTWARE covers both. In the last line "0" is no
// choice for the engine, so the GL kind still matters there.
TEST(RenderingPathTest, NoProbeWhenTheUserChoseForBoth) {
  EXPECT_TRUE(needs_gl_probe({}));
  EXPECT_TRUE(needs_gl_probe({.gsk_renderer = "cairo"}));
  EXPECT_TRUE(needs_gl_probe({.webkit_disable_compositing = "1"}));
  EXPECT_FALSE(needs_gl_probe({.gsk_renderer = "cairo", .webkit_disable_compositing = "1"}));
  EXPECT_FALSE(needs_gl_probe({.libgl_always_software = "1"}));
  EXPECT_FALSE(needs_gl_probe({.gsk_renderer = "gl", .webkit_cpu_rendering = "1"}));
  EXPECT_TRUE(needs_gl_probe({.libgl_always_software = "0"}));
  EXPECT_TRUE(needs_gl_probe({.gsk_renderer = "", .webkit_disable_compositing = "1"}));
  EXPECT_TRUE(needs_gl_probe({.gsk_renderer = "gl", .webkit_disable_compositing = "0"}));
}

// Mesa reads LIBGL_ALWAYS_SOFTWARE as a boolean that is false unless the value is one of its
// true words; only those choose GL on the CPU.
TEST(RenderingVariablesTest, LibglAlwaysSoftwareAsMesaReadsIt) {
  struct Case {
    std::optional<std::string_view> value;
    bool chosen;
  };
  // The whole value must match, ignoring case. Nothing is trimmed, so " 1" and "1 " are false, and
  // "01" is not read as a number. "on" is not one of the true words.
  const Case cases[] = {
      {std::nullopt, false}, {"", false},    {"0", false},   {"false", false}, {"FALSE", false},
      {"no", false},         {"n", false},   {"f", false},   {"off", false},   {"on", false},
      {"2", false},          {" 1", false},  {"1 ", false},  {"01", false},    {"yess", false},
      {"1", true},           {"true", true}, {"True", true}, {"TRUE", true},   {"yes", true},
      {"YES", true},         {"y", true},    {"Y", true},    {"t", true},      {"T", true},
  };
  for (const Case& c : cases) {
    // The brackets make blanks in a value visible, and the fallback text tells an unset variable
    // from an empty one.
    EXPECT_EQ(is_gl_on_cpu_chosen(c.value), c.chosen) << "[" << c.value.value_or("(unset)") << "]";
  }
}

// WebKitGTK turns its variables on when set to anything but "0"; an empty value is no choice.
TEST(RenderingVariablesTest, EngineVariablesAsWebKitReadsThem) {
  struct Case {
    std::optional<std::string_view> value;
    bool on;
  };
  // Only the exact text "0" turns a variable off, so "00" and " 0" turn it on. The two readings
  // are not interchangeable: "no" is false for LIBGL_ALWAYS_SOFTWARE but true here.
  const Case cases[] = {
      {std::nullopt, false}, {"", false},  {"0", false}, {"1", true},
      {"false", true},       {"no", true}, {"00", true}, {" 0", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_engine_variable_on(c.value), c.on) << "[" << c.value.value_or("(unset)") << "]";
  }
}

// Only tunables of glibc's allocator, as glibc parses its colon-separated name=value list.
TEST(RenderingVariablesTest, GlibcTunablesCountOnlyForTheAllocator) {
  struct Case {
    std::optional<std::string> value;
    bool tuned;
  };
  // An entry counts when its name is glibc.malloc. plus at least one more character and an equals
  // sign follows; the value may be empty. The list is split at colons first, so in
  // "glibc.malloc.check:glibc.malloc.perturb=1" the first entry is passed over for lack of a value
  // and the second one counts. An allocator name inside another tunable's value does not count,
  // and empty entries are skipped.
  const Case cases[] = {
      {std::nullopt, false},
      {"", false},
      {"glibc.rtld.optional_static_tls=2048", false},
      {"glibc.cpu.hwcaps=-AVX2_Usable", false},
      {"glibc.cpu.hwcaps=-AVX512F:glibc.rtld.nns=8", false},
      {"glibc.malloc.trim_threshold", false},
      {"glibc.malloc", false},
      {"glibc.malloc.=1", false},
      {"glibc.mallocx.arena_max=1", false},
      {"xglibc.malloc.arena_max=1", false},
      {"glibc.cpu.x86_shstk=glibc.malloc.arena_max", false},
      {"glibc.malloc.trim_threshold=0", true},
      {"glibc.malloc.arena_max=2", true},
      {"glibc.malloc.mmap_threshold=", true},
      {"glibc.rtld.nns=8:glibc.malloc.tcache_count=0", true},
      {"glibc.malloc.check:glibc.malloc.perturb=1", true},
      {"::glibc.malloc.top_pad=0:", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tunes_allocator(c.value), c.tuned) << "[" << c.value.value_or("(unset)") << "]";
    // Only the tunables are set here, so the member, which also considers the two malloc
    // thresholds, must agree with the free function.
    EXPECT_EQ(RenderingVariables{.glibc_tunables = c.value}.allocator_tuned(), c.tuned)
        << "[" << c.value.value_or("(unset)") << "]";
  }
}

// The second debug line: every setting the shell makes or leaves, and the user's choices it kept.
TEST(RenderingPathTest, DescribesTheSettings) {
  struct Case {
    const char* name;
    GlKind gl;
    RenderingVariables user;
    const char* expected;
  };
  // Only variables that count as a choice are listed as left alone. In the first row "0" for
  // LIBGL_ALWAYS_SOFTWARE and a tunable of another subsystem give "none"; in the third,
  // compositing "0" and the empty trim threshold are left out while GSK_RENDERER and the malloc
  // tunable appear. The thresholds are "left as the user tuned them" only in rows whose variables
  // tune the allocator, and plainly "left" otherwise.
  const Case cases[] = {
      {"lean",
       GlKind::Software,
       {.libgl_always_software = "0", .glibc_tunables = "glibc.cpu.hwcaps=-AVX2_Usable"},
       "GSK_RENDERER set to cairo; WEBKIT_SKIA_ENABLE_CPU_RENDERING set to 1; "
       "hardware-acceleration policy never; allocator thresholds set (mmap 32 MiB, trim 64 MiB); "
       "user's variables left alone: none"},
      {"gpu",
       GlKind::Hardware,
       {},
       "GSK_RENDERER left; WEBKIT_SKIA_ENABLE_CPU_RENDERING left; hardware-acceleration policy "
       "left; allocator thresholds left; user's variables left alone: none"},
      {"lean, user's renderer and allocator",
       GlKind::None,
       {.gsk_renderer = "gl",
        .webkit_disable_compositing = "0",
        .glibc_tunables = "glibc.malloc.arena_max=2",
        .malloc_trim_threshold = ""},
       "GSK_RENDERER left; WEBKIT_SKIA_ENABLE_CPU_RENDERING set to 1; hardware-acceleration "
       "policy never; allocator thresholds left as the user tuned them; user's variables left "
       "alone: GSK_RENDERER=gl, "
       "GLIBC_TUNABLES=glibc.malloc.arena_max=2"},
      {"lean, user's engine and allocator",
       GlKind::Software,
       {.webkit_cpu_rendering = "1", .malloc_mmap_threshold = "65536"},
       "GSK_RENDERER set to cairo; WEBKIT_SKIA_ENABLE_CPU_RENDERING left; hardware-acceleration "
       "policy left; allocator thresholds left as the user tuned them; user's variables left "
       "alone: WEBKIT_SKIA_ENABLE_CPU_RENDERING=1, MALLOC_MMAP_THRESHOLD_=65536"},
      {"user chose both",
       GlKind::None,
       {.webkit_disable_dmabuf = "1", .libgl_always_software = "yes"},
       "GSK_RENDERER left; WEBKIT_SKIA_ENABLE_CPU_RENDERING left; hardware-acceleration policy "
       "left; allocator thresholds left; user's variables left alone: "
       "WEBKIT_DISABLE_DMABUF_RENDERER=1, LIBGL_ALWAYS_SOFTWARE=yes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RenderingPath path = choose_rendering_path(c.gl, "renderer", c.user);
    // Both arguments are needed: the path says what the shell sets, the variables say which
    // choices of the user to list.
    EXPECT_EQ(describe_settings(path, c.user), c.expected);
  }
}

TEST(RenderingPathTest, DescriptionNamesTheRenderer) {
  const RenderingPath path =
      choose_rendering_path(GlKind::Software, "llvmpipe (LLVM 15.0.6, 256 bits)", {});
  // The renderer string is quoted unchanged. With no user variables both halves of the lean path
  // are reported, cairo for the toolkit and CPU painting for the engine.
  EXPECT_EQ(path.description,
            "lean path (GL renderer \"llvmpipe (LLVM 15.0.6, 256 bits)\"): toolkit renderer cairo; "
            "engine painting on the CPU, not composited");
}

}  // namespace
}  // namespace quillo
