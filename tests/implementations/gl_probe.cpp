// splinterix-gl-probe info
//   Opens the context the tests open (EGL surfaceless, 4.1 core) and prints what the driver says
//   it is: "version", "renderer", "glsl" and "extensions" lines, so a run under another OpenGL can
//   show that it got the one it asked for.
// splinterix-gl-probe compare REFERENCE.png OTHER.png MIN_SHARE [DIFF.png]
//   Prints the share of pixels whose channels all lie within 2/255 of the reference and the
//   largest difference; exits 1 when the share is below MIN_SHARE (0..1) or the sizes differ.
//   DIFF.png, when given, shows the reference in dim grey with the pixels beyond 2/255 in red.
#include <glad/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "headless/gl_context.h"
#include "headless/png_io.h"

namespace {

constexpr int kTolerance = 2;

int info() {
    splx::GlContext context;
    std::string error;
    if (!context.create(4, 1, &error)) {
        std::fprintf(stderr, "gl-probe: no 4.1 core context: %s\n", error.c_str());
        return 1;
    }
    auto text = [](GLenum name) {
        const auto* s = reinterpret_cast<const char*>(glGetString(name));
        return s ? s : "(none)";
    };
    std::printf("version %s\nrenderer %s\nglsl %s\n", text(GL_VERSION), text(GL_RENDERER),
                text(GL_SHADING_LANGUAGE_VERSION));
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    std::printf("extensions");
    for (GLint i = 0; i < count; ++i)
        std::printf(" %s",
                    reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i))));
    std::printf("\n");
    return 0;
}

int compare(const char* referencePath, const char* otherPath, double minShare, const char* diffPath) {
    splx::Image reference, other;
    std::string error;
    if (!splx::readPng(referencePath, reference, &error) || !splx::readPng(otherPath, other, &error)) {
        std::fprintf(stderr, "gl-probe: %s\n", error.c_str());
        return 1;
    }
    if (reference.width != other.width || reference.height != other.height) {
        std::fprintf(stderr, "gl-probe: %s is %dx%d, %s %dx%d\n", referencePath, reference.width,
                     reference.height, otherPath, other.width, other.height);
        return 1;
    }
    splx::Image diff = reference;
    long within = 0;
    int worst = 0;
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x) {
            const int d = splx::channelDiff(reference.at(x, y), other.at(x, y));
            if (d > worst) worst = d;
            std::uint8_t* p = diff.at(x, y);
            if (d <= kTolerance) {
                ++within;
                const int grey = (p[0] + p[1] + p[2]) / 12;
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(grey);
            } else {
                p[0] = 255;
                p[1] = p[2] = 0;
            }
            p[3] = 255;
        }
    const double share = double(within) / (double(reference.width) * reference.height);
    std::printf("%.3f %% of pixels within %d/255, largest difference %d/255\n", share * 100.0, kTolerance,
                worst);
    if (diffPath && !splx::writePng(diffPath, diff, &error)) {
        std::fprintf(stderr, "gl-probe: %s\n", error.c_str());
        return 1;
    }
    return share >= minShare ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "info" && argc == 2) return info();
    if (command == "compare" && (argc == 5 || argc == 6))
        return compare(argv[2], argv[3], std::atof(argv[4]), argc == 6 ? argv[5] : nullptr);
    std::fprintf(stderr,
                 "usage: splinterix-gl-probe info\n"
                 "       splinterix-gl-probe compare REFERENCE.png OTHER.png MIN_SHARE [DIFF.png]\n");
    return 2;
}
