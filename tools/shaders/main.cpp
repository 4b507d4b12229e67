// splinterix-shaders: writes every GLSL program the plug-in builds, stage by stage and exactly as
// buildProgram hands them to the driver, so that a compiler other than the local driver can check
// them. Needs no GL context.
// Usage: splinterix-shaders FOLDER
//   writes FOLDER/<program>.vert and FOLDER/<program>.frag and prints "<program>\t<what>" per line.
#include <cstdio>
#include <fstream>
#include <string>

#include "effect/programs.h"
#include "gl/gl.h"

namespace {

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
    // Every buildProgram call of the plug-in builds an entry of this table.
    for (const fx::ProgramSource& p : fx::programTable()) {
        const std::string base = folder + "/" + p.fileStem;
        if (!writeText(base + ".vert", fx::stageSource(fx::kGlslPreamble, p.vertexBody)) ||
            !writeText(base + ".frag", fx::stageSource(fx::kGlslPreamble, p.fragmentBody)))
            return 1;
        std::printf("%s\t%s\n", p.fileStem, p.what);
    }
    return 0;
}
