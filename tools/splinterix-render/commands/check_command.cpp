// --check: whether this OpenGL builds every shader program of the plug-in.
#include <cstdio>

#include "gl/gl.h"
#include "headless/core_library.h"
#include "headless/gl_context.h"
#include "splinterix-render/commands/render.h"
#include "splinterix-render/request/messages.h"

namespace splx {

// A program that fails does not end the loop, so one run reports on all of them; the status is 0
// only when each one built.
int checkCommand(const RenderOptions& o) {
    if (!o.modulePath.empty()) return fail("--check builds the linked-in core's shaders; leave out --module");
    GlContext gl;
    std::string error;
    if (!gl.create(4, 1, &error, o.gpu)) return fail("no OpenGL 4.1 context: " + error);
    // The GL functions are loaded once there is a context and before the first gl call below.
    fx::GLLoader loader;
    if (!loader.load()) return fail("the plug-in cannot use this OpenGL context");
    std::printf("OpenGL %s by %s on %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                reinterpret_cast<const char*>(glGetString(GL_VENDOR)),
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    bool allBuilt = true;
    for (const fx::ProgramSource& p : CoreLibrary::programTable()) {
        // The build the plug-in itself makes, which is what decides whether the effect draws; its
        // log names the stage ("[vs]", "[fs]", "[link]") that failed.
        fx::ShaderProgram program;
        std::string log;
        const bool built = fx::buildProgram(program, fx::kGlslPreamble, p.vertexBody, p.fragmentBody, &log);
        // Released whether it built or not: only the result and the log are used from here on.
        fx::release(program);
        std::printf("%s: %s\n", p.name, built ? "built" : "FAILED, log:");
        std::size_t from = 0;
        // Prints the log line by line, indented, without its empty lines: "a\n\nb" gives two
        // lines. A last line with no newline ends at log.size(), which puts from past the end and
        // stops the loop.
        while (from < log.size()) {
            std::size_t end = log.find('\n', from);
            if (end == std::string::npos) end = log.size();
            if (end > from) std::printf("  %.*s\n", int(end - from), log.c_str() + from);
            from = end + 1;
        }
        // The build has already run above, so an earlier failure does not skip it.
        allBuilt = allBuilt && built;
    }
    return allBuilt ? 0 : kExitFailure;
}

// An empty list is a failure, and the note picks its message; a note that comes with devices is
// only printed after them.
int listGpusCommand() {
    std::string note;
    const std::vector<std::string> devices = GlContext::devices(&note);
    if (devices.empty())
        return fail(note.empty() ? "EGL lists no devices here (the default context still draws)"
                                 : "Windows lists no display adapters here; " + note);
    for (std::size_t i = 0; i < devices.size(); ++i) std::printf("%zu: %s\n", i, devices[i].c_str());
    if (!note.empty()) std::printf("%s\n", note.c_str());
    return 0;
}

}  // namespace splx
