#pragma once
// Slice boxes: one oriented box per selected slice, grid cell or the whole view, drawn as
// instanced quads in one call. Every operation runs on the render thread; the GPU ones need the
// host's context current.

#include <cstdint>
#include <string>
#include <vector>

#include "gl/gl.h"
#include "slices/slice_request.h"
#include "slices/slice_set.h"

namespace fx {

inline constexpr std::size_t kMaxBoxes = 1024;

struct SliceBox {
    float centre[2];
    float axis[2];  // unit vector of the box's x axis; its y axis is (-axis.y, axis.x)
    float half[2];  // half width along the axis, half height across it
};

class SliceGeom {
public:
    // Vertex body (after the caller's preamble) and the fragment header that declares
    // vP, vQ, vHalf, vIdx and vFrame for the body that follows it.
    static const char* const kQuadBoxVertexBody;
    static const char* const kQuadBoxFragmentHeader;

    void initGpu();
    // Rebuilds the boxes when the key made from the request and the snapshot the caller draws
    // (may be null: no slices) changed; true when it rebuilt. A rebuild that throws leaves no
    // boxes and an empty key, so the next update tries again.
    bool update(const SliceRequest& request, const SliceSetPtr& snapshot);
    void releaseGpu();

    // Replaces the boxes from a request and a snapshot (may be null) and uploads them.
    void build(const SliceRequest& request, const SliceSet* snapshot);
    // Where a program built from the box pass's shaders has the pass's own uniform (uGrow).
    struct BoxUniforms {
        GLint grow = -1;
    };
    // Looks the box pass's uniforms up, once, when the program has been built.
    static BoxUniforms locateUniforms(ShaderProgram& program);
    // One instanced draw of every box with the program in use (its other uniforms set), whose box
    // uniforms are `at`.
    void drawBoxes(const BoxUniforms& at, float grow);

    const std::vector<SliceBox>& boxes() const { return boxes_; }
    const std::string& key() const { return key_; }

    static std::vector<std::uint32_t> pickSlices(const SliceSet& snapshot, int screen, int sliceFrom,
                                                 int sliceTo, const std::string& nameFilter);
    static std::vector<float> cleanRing(const std::vector<float>& points);
    static float signedArea(const std::vector<float>& points);

private:
    void addContour(const float* points, std::size_t pointCount, bool rectangle);
    void uploadBoxes();

    std::vector<SliceBox> boxes_;
    VertexStream boxArray_;
    std::string key_;
    // Scratch kept between builds so that a rebuild reuses its storage.
    std::vector<float> viewPoints_;
    std::vector<float> ringPoints_;
    std::vector<float> instances_;
};

}  // namespace fx
