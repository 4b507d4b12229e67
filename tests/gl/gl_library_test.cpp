// Entry points straight from a GL library opened by path: the macOS lookup, tried here on the
// Linux libraries through the same class.
#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "gl/gl.h"
#include "gl/gl_library_posix.h"
#include "support/gl_test.h"

namespace splx::test {
namespace {

// The vendor-neutral desktop GL library: every core entry point is an export, as in the OpenGL
// framework.
constexpr const char* kLinuxGL = "libOpenGL.so.0";

TEST(GLLibrary, FindsExportsOfTheOpenedLibraryOnly) {
    struct Case {
        const char* library;
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {kLinuxGL, "glClear", true},
        {kLinuxGL, "glVertexAttribDivisor", true},
        {"libEGL.so.1", "eglGetProcAddress", true},
        {kLinuxGL, "glNoSuchEntryPoint", false},
        // Not on Linux: every name must be missing, not looked up in the global scope.
        {"/System/Library/Frameworks/OpenGL.framework/OpenGL", "malloc", false},
        {"/System/Library/Frameworks/OpenGL.framework/OpenGL", "glClear", false},
    };
    for (const Case& c : cases) {
        const fx::GLLibrary library(c.library);
        const GLADapiproc proc = library.find(c.name);
        EXPECT_EQ(proc != nullptr, c.found) << c.library << " " << c.name;
        if (c.found) {
            void* handle = ::dlopen(c.library, RTLD_NOW | RTLD_NOLOAD);
            ASSERT_NE(handle, nullptr);
            EXPECT_EQ(reinterpret_cast<void*>(proc), ::dlsym(handle, c.name)) << c.name;
            ::dlclose(handle);
        }
    }
    EXPECT_EQ(fx::GLLibrary(kLinuxGL).find(nullptr), nullptr);
}

GLADapiproc fromLibrary(const char* name) {
    static const fx::GLLibrary library(kLinuxGL);
    return library.find(name);
}

// The loader fed by the library alone, as on macOS, draws in a real context.
TEST_F(GLTest, LoaderFedByALibraryDraws) {
    ASSERT_TRUE(gl_.loadWith(&fromLibrary));
    EXPECT_EQ(reinterpret_cast<void*>(glad_glDrawArrays),
              reinterpret_cast<void*>(fromLibrary("glDrawArrays")));

    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, 8, 8);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    fx::ShaderProgram program;
    std::string error;
    ASSERT_TRUE(fx::buildProgram(program, fx::kGlslPreamble, fx::kFullscreenVertexBody,
                                 "out vec4 oCol; void main() { oCol = vec4(1.0, 0.5, 0.0, 1.0); }", &error))
        << error;
    GLuint vertexArray = 0;
    fx::createEmptyVertexArray(vertexArray);
    glUseProgram(program.name);
    fx::drawFullscreen(vertexArray);
    std::uint8_t pixel[4] = {};
    glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    const std::uint8_t expected[4] = {255, 128, 0, 255};
    EXPECT_LE(channelDiff(pixel, expected), 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    glUseProgram(0);
    fx::releaseEmptyVertexArray(vertexArray);
    fx::release(program);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}

}  // namespace
}  // namespace splx::test
