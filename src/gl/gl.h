#pragma once
// The GL layer shared by the framework, the effect and the slice geometry. Every function here is
// called on the host's render thread with its GL context current.

#include <glad/gl.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fx {

// Loads the GL entry points and checks the context is at least 3.3. A loader keeps its first
// answer: later calls never ask GL again. The entry points themselves are the process's (glad's
// pointers, shared by every loader); a module has one loader, owned by its plug-in's library, and
// a tool or test makes its own.
class GLLoader {
public:
    GLLoader() = default;
    GLLoader(const GLLoader&) = delete;
    GLLoader& operator=(const GLLoader&) = delete;

    // Through the platform's entry-point lookup; any thread with the context current, and safe
    // from several at once.
    bool load();
    // Same, with a caller-supplied lookup (tests stand in for a driver with it).
    bool loadWith(GLADloadfunc lookup);

private:
    enum class State { Undecided, Loaded, Failed };
    std::atomic<State> state_{State::Undecided};
    std::mutex mutex_;
};

struct ShaderProgram {
    GLuint name = 0;
    std::vector<std::pair<std::string, GLint>> uniforms;  // location cache, in order of first lookup
};

// The preamble every program of this system starts its stages with.
inline constexpr std::string_view kGlslPreamble = "#version 410 core\n";

// One program's stages, without the preamble, as the programs' table lists them.
struct ProgramSource {
    const char* name;      // as logs and --check name it
    const char* fileStem;  // as the offline shader check names its files
    const char* what;
    std::string vertexBody;
    std::string fragmentBody;
};

// Builds a program from the caller's preamble (the version line) and two stage bodies: each stage
// compiles preamble + body. On failure the program is left empty and, when error is given,
// "[vs] ", "[fs] " or "[link] " and the log are appended to it.
bool buildProgram(ShaderProgram& program, std::string_view preamble, std::string_view vertexBody,
                  std::string_view fragmentBody, std::string* error);
// The complete text of a stage as buildProgram compiles it.
std::string stageSource(std::string_view preamble, std::string_view body);
// A uniform's location (-1: not in the program), asked of GL once per name. Callers look their
// uniforms up when the program has been built and keep the locations; nothing looks one up while
// drawing.
GLint uniformLocation(ShaderProgram& program, const char* name);
void release(ShaderProgram& program);

struct VertexStream {
    GLuint vertexArray = 0;
    GLuint buffer = 0;
    std::uint32_t vertexCount = 0;
    std::int32_t floatsPerVertex = 0;
    std::int64_t capacity = 0;  // bytes
};

void setup(VertexStream& stream, std::initializer_list<int> attributeSizes, GLuint divisor);
void upload(VertexStream& stream, const float* data, std::uint32_t vertexCount);
void release(VertexStream& stream);

// Makes texture unit `unit` active and binds the 2D texture to it; the unit stays active.
void bindTexture(int unit, GLuint texture);

void createEmptyVertexArray(GLuint& vertexArray);
void releaseEmptyVertexArray(GLuint& vertexArray);
// Draws the attribute-less full-screen triangle with the given empty vertex array.
void drawFullscreen(GLuint vertexArray);

// Vertex body of the attribute-less full-screen triangle: out vUV.
extern const char* const kFullscreenVertexBody;
// Fragment body of the blit that shows the input: uTex at vUV * uMaxUV, times uOp.
extern const char* const kPassThroughBody;

// Reads and discards pending GL errors, at most maxReads, stopping at the first clean read.
void drainGLErrors(int maxReads = 8);

}  // namespace fx
