#include "effect/shatter_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "effect/shatter_shader.h"
#include "effect/splinterix_params.h"

namespace fx {

static_assert(kParamTable[row::RadialCracks].maxValue <= float(kTableSectors),
              "a ring row of the table holds one texel per radial crack");

void ShatterTable::initGpu() {
    at_ = locateUniforms(program_);
    sizeAt_ = uniformLocation(program_, "uTableSize");
    if (!texture_) glGenTextures(1, &texture_);
    if (!framebuffer_) glGenFramebuffers(1, &framebuffer_);
    width_ = 0;
    height_ = 0;
    complete_ = false;
    key_[0] = '\0';
}

void ShatterTable::releaseGpu() {
    release(program_);
    if (texture_) glDeleteTextures(1, &texture_);
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    texture_ = 0;
    framebuffer_ = 0;
    width_ = 0;
    height_ = 0;
    complete_ = false;
    key_[0] = '\0';
}

int ShatterTable::ringRows(float g, float middle) {
    // A lookup reaches at most 1.45 largest radii out (a pixel of the box, moved by "Explode" at
    // most 0.45 of it), and the band's distance across a chord is at most 5 times the pixel's:
    // 7.25 middle radii over the crushed middle's own. From the first guess floor(kf) a lookup
    // reads one ring further out, and the band's outer bound, which the table pass finds itself,
    // lies up to four out; rings start at -1.
    const double reach = std::log(7.5 / std::max(double(middle), 1e-3)) / std::log(std::max(double(g), 1.01));
    const double rows = std::ceil(reach) + 6.0;
    return static_cast<int>(std::clamp(rows, 1.0, double(kMaxTableRingRows)));
}

bool ShatterTable::update(ShatterUniforms& values, SliceGeom& geometry, std::uint64_t boxesVersion) {
    std::fill(std::begin(values.table), std::end(values.table), 0.0f);
    const std::size_t boxes = geometry.boxes().size();
    if (boxes == 0 || !program_.name || !texture_ || !framebuffer_) return false;

    const int rings = ringRows(values.crack[1], values.crack[2]);
    const int blockHeight = kTableHeaderRows + rings;
    const int perColumn = std::max(1, std::min(int(boxes), kMaxTableColumnHeight / blockHeight));
    const int columns = int((boxes + std::size_t(perColumn) - 1) / std::size_t(perColumn));
    values.table[1] = float(rings);
    values.table[2] = float(perColumn);
    values.table[3] = 1.0f / float(perColumn);

    // Every input of the table pass, exactly: the impact and seed, cracks, ring growth, middle
    // radius, ring density, irregularity, the layout and the boxes.
    std::array<char, 256> key{};
    std::snprintf(key.data(), key.size(), "%a %a %a %a %a %a %a %a %d %d %zu %llu", values.hit[0],
                  values.hit[1], values.hit[2], values.crack[0], values.crack[1], values.crack[2],
                  values.crack2[0], values.crack2[1], rings, perColumn, boxes,
                  static_cast<unsigned long long>(boxesVersion));
    if (std::strcmp(key.data(), key_.data()) == 0) {
        values.table[0] = complete_ ? 1.0f : 0.0f;
        return complete_;
    }

    const int width = columns * kTableWidth;
    const int height = perColumn * blockHeight;
    if (width > width_ || height > height_) {
        // Grows only, so that a box count that goes back and forth does not reallocate.
        width_ = std::max(width, width_);
        height_ = std::max(height, height_);
        // No data: with a host's pixel-unpack buffer bound, the null pointer would be an offset
        // into it.
        GLint hostUnpack = 0;
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &hostUnpack);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        bindTexture(0, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width_, height_, 0, GL_RGBA, GL_FLOAT, nullptr);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(hostUnpack));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        bindTexture(0, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    std::memcpy(key_.data(), key.data(), key.size());
    if (!complete_) return false;

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width_, height_);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glUseProgram(program_.name);
    applyUniforms(at_, values, 0);
    glUniform2f(sizeAt_, float(width_), float(height_));
    geometry.drawBoxes(at_.box, 0.0f);
    ++fills_;
    values.table[0] = 1.0f;
    return true;
}

}  // namespace fx
