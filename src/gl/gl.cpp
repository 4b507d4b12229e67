/*
 * Loads the OpenGL entry points, builds shader programs and keeps vertex data in buffers for
 * drawing. GL is reached through glad's process-wide pointers, so a GLLoader must have succeeded
 * before the rest is called. buildProgram joins each body to the preamble, compiles and links, and
 * uniformLocation then caches locations in the program. A VertexStream goes through setup, which
 * fixes its layout, then through uploads, then release. setup, upload and drawFullscreen leave
 * binding 0 behind, not what was bound before them.
 */
#include "gl/gl.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "gl/proc.h"

namespace fx {

namespace {

// One less than the 4096 bytes of the log buffers, so that their zero-filled last byte stays a
// terminator.
constexpr GLsizei kMaxInfoLog = 4095;

void appendLog(std::string* error, const char* tag, const char* log) {
    if (!error) return;
    error->append(tag);
    error->append(log);
}

GLuint compile(GLenum type, const char* text, const char* tag, std::string* error) {
    GLuint shader = glCreateShader(type);
    if (!shader) {
        appendLog(error, tag, "glCreateShader failed");
        return 0;
    }
    // A null length array makes GL read up to the terminating null, so text must be
    // null-terminated.
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        if (error) {
            char log[kMaxInfoLog + 1] = {};
            glGetShaderInfoLog(shader, kMaxInfoLog, nullptr, log);
            appendLog(error, tag, log);
        }
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

bool GLLoader::loadWith(GLADloadfunc lookup) {
    // Acquire pairs with the release store below: a thread that sees Loaded also sees the pointers
    // glad wrote, without taking the mutex.
    const State known = state_.load(std::memory_order_acquire);
    if (known != State::Undecided) return known == State::Loaded;
    std::lock_guard<std::mutex> lock(mutex_);
    // Another thread may have decided while this one waited for the mutex.
    if (state_.load(std::memory_order_relaxed) != State::Undecided)
        return state_.load(std::memory_order_relaxed) == State::Loaded;

    bool ok = gladLoadGL(lookup) != 0;
    ok = ok && glCreateShader && glGenVertexArrays && glVertexAttribDivisor && glGetString && glGetIntegerv &&
         glGetError;
    if (ok) {
        GLint major = 0, minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        // A context older than 3.0 rejects the version queries with an error and leaves both
        // numbers 0, which fails the test below. The errors are cleared so that the host does not
        // find them.
        while (glGetError() != GL_NO_ERROR) {
        }
        // 3.2 fails on the minor number; 4.1 passes on the major alone.
        ok = major > 3 || (major == 3 && minor >= 3);
    }
    state_.store(ok ? State::Loaded : State::Failed, std::memory_order_release);
    return ok;
}

bool GLLoader::load() { return loadWith(&lookupGLProc); }

std::string stageSource(std::string_view preamble, std::string_view body) {
    std::string text(preamble);
    text += body;
    return text;
}

bool buildProgram(ShaderProgram& program, std::string_view preamble, std::string_view vertexBody,
                  std::string_view fragmentBody, std::string* error) {
    release(program);
    const std::string vertex = stageSource(preamble, vertexBody);
    const std::string fragment = stageSource(preamble, fragmentBody);

    const GLuint vs = compile(GL_VERTEX_SHADER, vertex.c_str(), "[vs] ", error);
    if (!vs) return false;
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment.c_str(), "[fs] ", error);
    if (!fs) {
        glDeleteShader(vs);
        return false;
    }
    const GLuint prog = glCreateProgram();
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    glLinkProgram(prog);
    // Deleting an attached shader only marks it; it goes away with the program. Doing so before
    // the link check covers both outcomes.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = GL_FALSE;
    glGetProgramiv(prog, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        if (error) {
            char log[kMaxInfoLog + 1] = {};
            glGetProgramInfoLog(prog, kMaxInfoLog, nullptr, log);
            appendLog(error, "[link] ", log);
        }
        glDeleteProgram(prog);
        return false;
    }
    program.name = prog;
    return true;
}

GLint uniformLocation(ShaderProgram& program, const char* name) {
    // A missing name is cached as -1 too, so it is not asked for again until release clears the
    // cache.
    for (const auto& entry : program.uniforms)
        if (entry.first == name) return entry.second;
    const GLint location = program.name ? glGetUniformLocation(program.name, name) : -1;
    program.uniforms.emplace_back(name, location);
    return location;
}

void release(ShaderProgram& program) {
    if (program.name) glDeleteProgram(program.name);
    program.name = 0;
    program.uniforms.clear();
}

void setup(VertexStream& stream, std::initializer_list<int> attributeSizes, GLuint divisor) {
    release(stream);
    glGenVertexArrays(1, &stream.vertexArray);
    glGenBuffers(1, &stream.buffer);
    int floats = 0;
    for (int size : attributeSizes) floats += size;
    stream.floatsPerVertex = floats;
    glBindVertexArray(stream.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, stream.buffer);
    GLuint index = 0;
    std::size_t offset = 0;
    // Sizes {2, 4} give 6 floats per vertex: a stride of 24 bytes, attribute 0 at byte 0 and
    // attribute 1 at byte 8.
    for (int size : attributeSizes) {
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, floats * 4,
                              reinterpret_cast<const void*>(offset * 4));
        glVertexAttribDivisor(index, divisor);
        offset += static_cast<std::size_t>(size);
        ++index;
    }
    // The vertex array has recorded the buffer for each attribute, so unbinding it here loses
    // nothing.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    stream.vertexCount = 0;
    stream.capacity = 0;
}

void upload(VertexStream& stream, const float* data, std::uint32_t vertexCount) {
    if (!stream.buffer) return;
    glBindBuffer(GL_ARRAY_BUFFER, stream.buffer);
    const std::int64_t bytes = std::int64_t(stream.floatsPerVertex) * vertexCount * 4;
    // The storage grows when needed and is not shrunk: after 2400 bytes, an upload of 1200 reuses
    // its front. A count of 0 sends nothing but still sets vertexCount to 0.
    if (stream.capacity < bytes) {
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_DYNAMIC_DRAW);
        stream.capacity = bytes;
    } else if (bytes > 0) {
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    stream.vertexCount = vertexCount;
}

void release(VertexStream& stream) {
    if (stream.buffer) glDeleteBuffers(1, &stream.buffer);
    if (stream.vertexArray) glDeleteVertexArrays(1, &stream.vertexArray);
    stream = VertexStream{};
}

void bindTexture(int unit, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, texture);
}

void createEmptyVertexArray(GLuint& vertexArray) {
    if (!vertexArray) glGenVertexArrays(1, &vertexArray);
}

void releaseEmptyVertexArray(GLuint& vertexArray) {
    if (vertexArray) glDeleteVertexArrays(1, &vertexArray);
    vertexArray = 0;
}

void drawFullscreen(GLuint vertexArray) {
    glBindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
}

void drainGLErrors(int maxReads) {
    for (int i = 0; i < maxReads; ++i)
        if (glGetError() == GL_NO_ERROR) break;
}

// Vertex ids 0, 1, 2 give vUV (0,0), (2,0), (0,2) and positions (-1,-1), (3,-1), (-1,3): one
// triangle covers the screen, and vUV runs from 0 to 1 across the visible part.
const char* const kFullscreenVertexBody = R"GLSL(out vec2 vUV;
void main() {
    vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
    vUV = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)GLSL";

const char* const kPassThroughBody = R"GLSL(
uniform sampler2D uTex;
uniform vec2 uMaxUV;
uniform float uOp;
in vec2 vUV;
out vec4 oCol;
void main() { oCol = texture(uTex, vUV * uMaxUV) * uOp; }
)GLSL";

}  // namespace fx
