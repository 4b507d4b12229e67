// The GL layer against a real context. GL calls are counted by swapping the loader's function
// pointers for counting wrappers.
#include <EGL/egl.h>

#include <string>
#include <vector>

#include "gl/gl.h"
#include "support/gl_test.h"

namespace splx::test {
namespace {

// Plain globals, because GL entry points carry no user pointer. Shaders and programs share one
// pair of counters, so gCreated == gDeleted means that no name of either kind is left over.
int gCreated = 0, gDeleted = 0, gLocationLookups = 0;
std::vector<std::pair<char, long>> gBufferCalls;  // 'D' = new storage, 'S' = replacement
PFNGLCREATESHADERPROC realCreateShader;
PFNGLDELETESHADERPROC realDeleteShader;
PFNGLCREATEPROGRAMPROC realCreateProgram;
PFNGLDELETEPROGRAMPROC realDeleteProgram;
PFNGLGETUNIFORMLOCATIONPROC realGetUniformLocation;
PFNGLBUFFERDATAPROC realBufferData;
PFNGLBUFFERSUBDATAPROC realBufferSubData;

GLuint GLAD_API_PTR countCreateShader(GLenum type) {
    ++gCreated;
    return realCreateShader(type);
}
// A call for the name 0, which GL ignores, is counted as well, so it would upset the balance with
// gCreated.
void GLAD_API_PTR countDeleteShader(GLuint s) {
    ++gDeleted;
    realDeleteShader(s);
}
GLuint GLAD_API_PTR countCreateProgram() {
    ++gCreated;
    return realCreateProgram();
}
void GLAD_API_PTR countDeleteProgram(GLuint p) {
    ++gDeleted;
    realDeleteProgram(p);
}
GLint GLAD_API_PTR countGetUniformLocation(GLuint p, const GLchar* n) {
    ++gLocationLookups;
    return realGetUniformLocation(p, n);
}
void GLAD_API_PTR recordBufferData(GLenum t, GLsizeiptr size, const void* d, GLenum u) {
    gBufferCalls.push_back({'D', long(size)});
    realBufferData(t, size, d, u);
}
void GLAD_API_PTR recordBufferSubData(GLenum t, GLintptr o, GLsizeiptr size, const void* d) {
    gBufferCalls.push_back({'S', long(size)});
    realBufferSubData(t, o, size, d);
}

class GLLayerTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // Loading has to come before the swaps, as it fills the pointers being saved. It also has
        // to refill them for each test: a wrapper saved as its own real function would call itself
        // without end.
        ASSERT_TRUE(gl_.load());
        realCreateShader = glad_glCreateShader, glad_glCreateShader = countCreateShader;
        realDeleteShader = glad_glDeleteShader, glad_glDeleteShader = countDeleteShader;
        realCreateProgram = glad_glCreateProgram, glad_glCreateProgram = countCreateProgram;
        realDeleteProgram = glad_glDeleteProgram, glad_glDeleteProgram = countDeleteProgram;
        realGetUniformLocation = glad_glGetUniformLocation,
        glad_glGetUniformLocation = countGetUniformLocation;
        realBufferData = glad_glBufferData, glad_glBufferData = recordBufferData;
        realBufferSubData = glad_glBufferSubData, glad_glBufferSubData = recordBufferSubData;
    }
};

TEST_F(GLLayerTest, FailedBuildsReportTheirStageAndLeaveNoNames) {
    struct Case {
        const char* body;
        const char* vertex;
        const char* tag;
    };
    // A missing semicolon stops the fragment shader and an int assigned to gl_Position stops the
    // vertex shader; the tag names the stage that failed.
    const Case cases[] = {
        {"out vec4 oCol; void main() { oCol = vec4(1.0) }", fx::kFullscreenVertexBody, "[fs] "},
        {"out vec4 oCol; void main() { oCol = vec4(1.0); }", "void main() { gl_Position = 1; }", "[vs] "},
        // Both stages compile, but they disagree on the type of vUV.
        {"in vec3 vUV; out vec4 oCol; void main() { oCol = vec4(vUV, 1.0); }", fx::kFullscreenVertexBody,
         "[link] "},
    };
    for (const Case& c : cases) {
        fx::ShaderProgram program;
        std::string error;
        gCreated = gDeleted = 0;
        EXPECT_FALSE(fx::buildProgram(program, fx::kGlslPreamble, c.vertex, c.body, &error));
        // rfind with position 0 finds the tag just at the very start, so this is a prefix check;
        // the next one asks for some log text after it.
        EXPECT_EQ(error.rfind(c.tag, 0), 0u) << error;
        EXPECT_GT(error.size(), std::string(c.tag).size());
        EXPECT_EQ(program.name, 0u);
        // A link failure comes with two shaders and a program already made, and all three have to
        // be deleted.
        EXPECT_EQ(gCreated, gDeleted) << c.tag;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // Without an error text the failure is silent.
    fx::ShaderProgram program;
    EXPECT_FALSE(
        fx::buildProgram(program, fx::kGlslPreamble, fx::kFullscreenVertexBody, "nonsense", nullptr));
}

TEST_F(GLLayerTest, PreambleAndUniformCache) {
    fx::ShaderProgram program;
    std::string error;
    // The caller's preamble comes first in both stages (a define here).
    ASSERT_TRUE(fx::buildProgram(program, std::string(fx::kGlslPreamble) + "#define SPLX_A uA\n",
                                 fx::kFullscreenVertexBody,
                                 "uniform float uA; out vec4 oCol;\n"
                                 "void main() { oCol = vec4(SPLX_A); }",
                                 &error))
        << error;
    gLocationLookups = 0;
    const GLint a = fx::uniformLocation(program, "uA");
    EXPECT_GE(a, 0);
    EXPECT_EQ(fx::uniformLocation(program, "uMissing"), -1);
    EXPECT_EQ(fx::uniformLocation(program, "uMissing"), -1);
    EXPECT_EQ(fx::uniformLocation(program, "uA"), a);
    // Four questions cost two lookups, one per name: the -1 of a missing uniform is cached like a
    // real location.
    EXPECT_EQ(gLocationLookups, 2);
    // Rebuilding empties the cache; releasing twice is harmless.
    ASSERT_TRUE(fx::buildProgram(program, fx::kGlslPreamble, fx::kFullscreenVertexBody,
                                 "out vec4 oCol; void main() { oCol = vec4(1.0); }", &error));
    // Locations belong to one linked program, so keeping old ones could set the wrong uniform in
    // the new one.
    EXPECT_TRUE(program.uniforms.empty());
    fx::release(program);
    fx::release(program);
    EXPECT_EQ(program.name, 0u);
}

// Two attributes of 2 floats make 4 floats or 16 bytes a vertex. Ten vertices need 160 bytes of
// new storage, five fit into it with 80, and twenty need 320, so storage is made anew. Capacity
// counts bytes, while vertexCount counts the vertices of the last upload.
TEST_F(GLLayerTest, VertexStreamStorageOnlyGrows) {
    fx::VertexStream stream;
    fx::setup(stream, {2, 2}, 0);
    const GLuint firstArray = stream.vertexArray;
    fx::setup(stream, {2, 2}, 0);  // a second setup replaces, it does not add
    // GL may hand a freed name out again, so the old name may still be live if it is the new
    // stream's own.
    EXPECT_FALSE(glIsVertexArray(firstArray) && firstArray != stream.vertexArray);
    EXPECT_EQ(stream.floatsPerVertex, 4);
    std::vector<float> data(20 * 4, 0.5f);
    gBufferCalls.clear();
    fx::upload(stream, data.data(), 10);
    fx::upload(stream, data.data(), 5);
    fx::upload(stream, data.data(), 20);
    const std::vector<std::pair<char, long>> expected{{'D', 160}, {'S', 80}, {'D', 320}};
    EXPECT_EQ(gBufferCalls, expected);
    EXPECT_EQ(stream.capacity, 320);
    EXPECT_EQ(stream.vertexCount, 20u);
    fx::release(stream);
    EXPECT_EQ(stream.vertexArray, 0u);
    EXPECT_EQ(stream.buffer, 0u);
    fx::release(stream);
}

// A driver that claims OpenGL 3.2.
int gLookups = 0;
void GLAD_API_PTR oldVersion(GLenum what, GLint* out) {
    if (what == GL_MAJOR_VERSION)
        *out = 3;
    else if (what == GL_MINOR_VERSION)
        *out = 2;
    else
        *out = 0;
}
// Just glGetIntegerv is replaced and the other names come from EGL, so the loader refuses because
// of the version it reads, not for want of an entry point.
GLADapiproc oldDriverLookup(const char* name) {
    ++gLookups;
    if (std::string(name) == "glGetIntegerv") return reinterpret_cast<GLADapiproc>(&oldVersion);
    return reinterpret_cast<GLADapiproc>(eglGetProcAddress(name));
}
GLADapiproc countingLookup(const char* name) {
    ++gLookups;
    return reinterpret_cast<GLADapiproc>(eglGetProcAddress(name));
}

// Uses GLTest itself, because GLLayerTest's SetUp has already decided gl_, and loadWith would then
// look nothing up.
TEST_F(GLTest, LoaderRefusesOldContextsAndRemembersIt) {
    fx::GLLoader old;
    EXPECT_FALSE(old.loadWith(&oldDriverLookup));
    gLookups = 0;
    // This lookup would lead to the real version, so the refusal here comes from the remembered
    // answer.
    EXPECT_FALSE(old.loadWith(&countingLookup));
    EXPECT_FALSE(old.load());
    EXPECT_EQ(gLookups, 0) << "a decided loader never looks again";
    // Another owner's loader decides for itself.
    EXPECT_TRUE(gl_.loadWith(&countingLookup));
    EXPECT_GT(gLookups, 0);
}

TEST_F(GLTest, LoaderAcceptsThisContextOnce) {
    gLookups = 0;
    EXPECT_TRUE(gl_.loadWith(&countingLookup));
    const int first = gLookups;
    EXPECT_GT(first, 0);
    EXPECT_TRUE(gl_.loadWith(&countingLookup));
    // The count stands still, so the second call answered from the first result.
    EXPECT_EQ(gLookups, first);
}

}  // namespace
}  // namespace splx::test
