/*
 * Gives drawing tests one window with a known GL state and compares what they draw with stored
 * images. SetUp opens the window if needed, refuses a renderer other than llvmpipe and resets the
 * state; TearDown fails a test that leaves errors or pushed matrices behind, then pops the extra
 * matrices for the next test. Pixels come back through Capture or Probe, and ExpectGolden hands a
 * capture to ExpectImageGolden, which either rewrites the golden or compares with it.
 */
#include "tests/support/gl.h"

#include "platform/video.h"
#include "core/sys.h"
#include "models/texman.h"
#include "renderer/gl_draw.h"
#include "renderer/gl_texupload.h"
#include "tests/support/engine.h"

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace {

std::string GlString(GLenum name)
{
    // glGetString returns null when it fails, and building a std::string from null is undefined,
    // so a failure becomes empty text.
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

const char* ErrorName(GLenum error)
{
    switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "GL error";
    }
}

std::string GoldenPath(const std::string& name) { return std::string(MARVOLEN_SOURCE_DIR) + "/tests/golden/" + name; }
std::string OutPath(const std::string& name)
{
    const std::string folder = std::string(MARVOLEN_TOOLS_DIR) + "/golden-out";
    mkdir(folder.c_str(), 0755);
    return folder + "/" + name;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

::testing::AssertionResult GlTest::OpenWindow()
{
    // A window left open by an earlier test is used again, but the renderer is checked on each
    // call.
    if (!Platform_WindowOpen()) {
        if (const char* reason = Platform_StartVideo())
            return ::testing::AssertionFailure() << "no SDL video (" << reason << "): see tests/support/gl.h";
        if (Platform_OpenWindow("marvolen tests", 0, 0, kWidth, kHeight, PlatformWindowKind::Windowed, 0) !=
            PlatformWindowResult::Ok)
            return ::testing::AssertionFailure() << "no GL window: " << Platform_VideoError();
    }
    const std::string renderer = GlString(GL_RENDERER);
    if (renderer.find("llvmpipe") == std::string::npos)
        return ::testing::AssertionFailure() << "renderer \"" << renderer
                                             << "\" is not llvmpipe: set LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe";
    return ::testing::AssertionSuccess();
}

std::string GlTest::StateProblems()
{
    std::string problems;
    // Each glGetError call takes off one recorded error. The limit of 16 ends the loop even if
    // errors keep coming, as they may without a usable context.
    for (int i = 0; i < 16; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        problems += std::string(ErrorName(error)) + " left; ";
    }
    const struct {
        GLenum query;
        const char* name;
    } stacks[] = {{GL_MODELVIEW_STACK_DEPTH, "GL_MODELVIEW_STACK_DEPTH"},
                  {GL_PROJECTION_STACK_DEPTH, "GL_PROJECTION_STACK_DEPTH"},
                  {GL_TEXTURE_STACK_DEPTH, "GL_TEXTURE_STACK_DEPTH"}};
    for (const auto& stack : stacks) {
        GLint depth = 0;
        glGetIntegerv(stack.query, &depth);
        // A stack with nothing pushed has depth 1, so a depth of 3 means two pushes without a pop.
        if (depth != 1) problems += std::string(stack.name) + " " + std::to_string(depth) + "; ";
    }
    return problems;
}

void GlTest::SetUp()
{
    ASSERT_TRUE(OpenWindow());
    glViewport(0, 0, kWidth, kHeight);
    // GL_MODELVIEW comes last so that it is the current matrix mode when the test starts.
    for (GLenum matrix : {GL_PROJECTION, GL_TEXTURE, GL_MODELVIEW}) {
        glMatrixMode(matrix);
        glLoadIdentity();
    }
    for (GLenum cap : {GL_DEPTH_TEST, GL_BLEND, GL_TEXTURE_2D, GL_ALPHA_TEST, GL_CULL_FACE, GL_FOG, GL_SCISSOR_TEST})
        glDisable(cap);
    glColor4f(1, 1, 1, 1);
    // glClear obeys the depth mask and the scissor test, so the mask is opened here, and
    // scissoring turned off above, before the clear; otherwise old depth or pixels could survive.
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Drops errors left before the test body, so that TearDown does not blame this test for them.
    while (glGetError() != GL_NO_ERROR) {}
}

void GlTest::TearDown()
{
    // TearDown also runs when SetUp has failed, and without a window there is no context to query.
    if (!Platform_WindowOpen()) return;
    const std::string problems = StateProblems();
    if (!problems.empty()) {
        ADD_FAILURE() << "GL state left by the test: " << problems;
        for (GLenum matrix : {GL_PROJECTION, GL_TEXTURE, GL_MODELVIEW}) {
            glMatrixMode(matrix);
            // Starting at 1 means a failed query pops nothing. A depth of 3 pops twice and stops
            // with one matrix left, as popping the last raises GL_STACK_UNDERFLOW.
            GLint depth = 1;
            glGetIntegerv(matrix == GL_PROJECTION ? GL_PROJECTION_STACK_DEPTH
                          : matrix == GL_TEXTURE  ? GL_TEXTURE_STACK_DEPTH
                                                  : GL_MODELVIEW_STACK_DEPTH,
                          &depth);
            while (depth-- > 1) glPopMatrix();
        }
    }
}

gen::RgbImage GlTest::Capture()
{
    gen::RgbImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.rgb.assign(static_cast<size_t>(kWidth) * kHeight * 3, 0);
    std::vector<std::uint8_t> rows(image.rgb.size());
    Draw_FlushGlyphs();
    GLint draw_buffer = GL_BACK, alignment = 4;
    // The read buffer is a separate setting from the draw buffer, so it is pointed at the same
    // one; otherwise the pixels could come from another buffer.
    glGetIntegerv(GL_DRAW_BUFFER, &draw_buffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glReadBuffer(static_cast<GLenum>(draw_buffer));
    // Rows of an odd width are not padded to four bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    // GL returns the bottom row first, so the rows are copied in reverse: image row 0 comes from
    // row 239 of the read.
    const size_t stride = static_cast<size_t>(kWidth) * 3;
    for (int y = 0; y < kHeight; ++y)
        memcpy(&image.rgb[static_cast<size_t>(y) * stride], &rows[static_cast<size_t>(kHeight - 1 - y) * stride], stride);
    return image;
}

std::array<int, 3> GlTest::Probe(int x, int y)
{
    Draw_FlushGlyphs();
    GLint draw_buffer = GL_BACK;
    glGetIntegerv(GL_DRAW_BUFFER, &draw_buffer);
    glReadBuffer(static_cast<GLenum>(draw_buffer));
    GLubyte pixel[4] = {};
    // y counts down from the top and GL counts up from the bottom, so y 0 reads row 239. The point
    // must lie inside the window, as pixels outside it are undefined.
    glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return {pixel[0], pixel[1], pixel[2]};
}

void GlTest::ExpectGolden(const std::string& name, int tolerance, double max_bad_percent)
{
    const std::string stamp = "GL_RENDERER: " + GlString(GL_RENDERER) + "\nGL_VERSION: " + GlString(GL_VERSION) + "\n";
    ExpectImageGolden(name, Capture(), stamp, tolerance, max_bad_percent);
}

void ExpectImageGolden(const std::string& name, const gen::RgbImage& actual, const std::string& stamp, int tolerance,
                       double max_bad_percent)
{
    const std::string golden = GoldenPath(name + ".tga");
    // The variable counts as set even when its value is empty. The golden and its stamp are then
    // replaced with no comparison, so such a run says nothing about whether the image was right.
    if (getenv("UPDATE_GOLDENS")) {
        ASSERT_TRUE(gen::Tga_WriteRgbFile(golden, actual)) << "cannot write " << golden;
        std::ofstream(GoldenPath(name + ".txt"), std::ios::trunc) << stamp;
        return;
    }
    gen::RgbImage expected;
    std::string error;
    ASSERT_TRUE(gen::Tga_ReadRgbFile(golden, &expected, &error))
        << error << ": make it with UPDATE_GOLDENS=1 (see tests/support/gl.h)";
    const gen::TgaComparison result = gen::Tga_Compare(expected, actual, tolerance);
    ASSERT_TRUE(result.same_size) << name << ": golden is " << expected.width << "x" << expected.height << ", image "
                                  << actual.width << "x" << actual.height;
    // At 320x240 there are 76800 pixels, so 768 bad ones make 1.0 percent. A share equal to the
    // limit passes, and a limit of 0 allows no bad pixel.
    const double bad_percent =
        100.0 * static_cast<double>(result.bad_pixels) / (static_cast<double>(actual.width) * actual.height);
    if (bad_percent <= max_bad_percent) return;
    gen::Tga_WriteRgbFile(OutPath(name + ".actual.tga"), actual);
    gen::Tga_WriteRgbFile(OutPath(name + ".diff.tga"), result.diff);
    ADD_FAILURE() << name << ": " << result.bad_pixels << " pixels beyond " << tolerance << " (largest difference "
                  << result.largest_difference << "); actual and diff images in " << OutPath("") << "\nnow:\n"
                  << stamp << "golden made by:\n"
                  << ReadText(GoldenPath(name + ".txt"));
}

void GlTest::PixelProjection()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, kHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

::testing::AssertionResult ColourNear(const std::array<int, 3>& actual, const std::array<int, 3>& expected,
                                      int tolerance)
{
    // The first channel out of range decides. A difference equal to the tolerance passes: with 5,
    // 250 against 255 is near and 249 is not.
    for (int c = 0; c < 3; ++c)
        if (std::abs(actual[c] - expected[c]) > tolerance)
            return ::testing::AssertionFailure() << "colour (" << actual[0] << "," << actual[1] << "," << actual[2]
                                                 << ") is not within " << tolerance << " of (" << expected[0] << ","
                                                 << expected[1] << "," << expected[2] << ")";
    return ::testing::AssertionSuccess();
}

void GlTest::StartClientTextures()
{
    // Engine memory is set up before the texture manager is reset. The backend and
    // System_Dedicated are not put back by this harness, so both carry over into later tests.
    TestEngine_Memory();
    GL_ResetTextureManager();
    GL_SetTextureBackend(&TextureBackend_OpenGL);
    System_Dedicated = false;
}
