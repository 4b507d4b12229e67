// splinterix-shaders: writes every GLSL program the plug-in builds, stage by stage and exactly as
// buildProgram hands them to the driver, so that a compiler other than the local driver can check
// them. Needs no GL context.
// Usage: splinterix-shaders FOLDER
//   writes FOLDER/<program>.vert and FOLDER/<program>.frag and prints "<program>\t<what>" per line.
#include <cstdio>
#include <fstream>
#include <string>

#include "effect/shatter_shader.h"
#include "gl/gl.h"
#include "slicegeom/slice_geom.h"

namespace {

struct Program {
    const char* name;
    const char* what;
    const char* vertexSource;
    std::string fragmentBody;
};

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out.fail()) std::fprintf(stderr, "splinterix-shaders: cannot write %s\n", path.c_str());
    return !out.fail();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: splinterix-shaders FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // Every buildProgram call of the plug-in has its entry here: the framework's blit and the
    // effect's two shatter programs, both drawn by the box pass.
    const Program programs[] = {
        {"blit", "full-screen triangle, input pass-through", fx::kFullscreenVertexShader,
         fx::kPassThroughBody},
        {"shatter", "box pass, shatter with explode", fx::SliceGeom::kQuadBoxVertexShader,
         fx::shatterFragmentText(true)},
        {"shatter-no-explode", "box pass, shatter without explode",
         fx::SliceGeom::kQuadBoxVertexShader, fx::shatterFragmentText(false)},
    };
    for (const Program& p : programs) {
        const std::string base = folder + "/" + p.name;
        if (!writeText(base + ".vert", p.vertexSource) ||
            !writeText(base + ".frag", fx::fragmentSource(p.fragmentBody)))
            return 1;
        std::printf("%s\t%s\n", p.name, p.what);
    }
    return 0;
}
