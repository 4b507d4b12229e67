/*
 * Plays the host's side of FFGL 2 for an effect plug-in and supplies the GL targets, textures and
 * checks that go with it. Requests reach the plug-in as a function code with a packed value or a
 * pointer to a record, plus the instance where one is concerned. The order is bindExports,
 * initialise, then instantiate, which also makes the output target; processFrame sends beat,
 * spectrum and input and draws into that target, and readOutput fetches it. The GL work needs a
 * current context, even in the destructor while a texture or framebuffer is held.
 */
#include "host_core/ffgl_host.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace splx {

using ffgl::FFMixed;

// The log callback is optional and may be null; plugMain is not. Without it both pointers are
// cleared again, so a failed bind leaves no half-bound module.
bool PluginEntry::bindExports(void* plugMain, void* setLogCallback, std::string* error) {
    plugMain_ = reinterpret_cast<PlugMainFn>(plugMain);
    setLog_ = reinterpret_cast<SetLogCallbackFn>(setLogCallback);
    if (plugMain_) return true;
    if (error) *error = "the module exports no plugMain";
    clearExports();
    return false;
}

FfglHost::~FfglHost() { release(); }

// Frees the host's own GL objects only. Instances and the plug-in itself are ended separately,
// through deinstantiate and deinitialise.
void FfglHost::release() {
    releaseTarget();
    clearInput();
}

// The plug-in's info is read before it is initialised, so a module of the wrong kind or an API
// older than 2 is turned away without being started.
bool FfglHost::initialise(std::string* error) {
    const auto* info = static_cast<const ffgl::PluginInfo*>(
        plugin_.call(ffgl::kGetInfo, ffgl::fromUInt(0), nullptr).PointerValue);
    if (!info || info->APIMajorVersion < 2 || info->PluginType != ffgl::kEffect) {
        if (error) *error = "not an FFGL 2 effect";
        return false;
    }
    if (plugin_.callUInt(ffgl::kInitialiseV2, 0) != ffgl::kSuccess) {
        if (error) *error = "the plug-in refused to initialise";
        return false;
    }
    return true;
}

// Asks for each parameter in index order, so a position in the result is also the host index that
// setFloat and the others take. A plug-in that fails the count yields an empty list. Ranges are
// queried only on request; otherwise minValue and maxValue keep their defaults.
std::vector<ParamInfo> FfglHost::queryParameters(bool askRanges) {
    std::vector<ParamInfo> params;
    const std::uint32_t count = plugin_.callUInt(ffgl::kGetNumParameters, 0);
    if (count == ffgl::kFail) return params;
    for (std::uint32_t i = 0; i < count; ++i) {
        ParamInfo p;
        if (auto* name = static_cast<const char*>(
                plugin_.call(ffgl::kGetParameterName, ffgl::fromUInt(i), nullptr).PointerValue))
            p.name = name;
        p.type = plugin_.callUInt(ffgl::kGetParameterType, i);
        // The reply is a union: only text and file parameters may be read as a pointer, while the
        // other types carry the bits of a float.
        const FFMixed def = plugin_.call(ffgl::kGetParameterDefault, ffgl::fromUInt(i), nullptr);
        if (p.type == ffgl::kTypeText || p.type == ffgl::kTypeFile) {
            if (def.PointerValue) p.defaultText = static_cast<const char*>(def.PointerValue);
        } else {
            p.defaultValue = ffgl::toFloat(def);
        }
        if (askRanges) {
            ffgl::GetRange range{i, {0, 0}};
            if (plugin_.callPtr(ffgl::kGetRange, &range) == ffgl::kSuccess) {
                p.minValue = range.range.min;
                p.maxValue = range.range.max;
            }
        }
        p.usage = plugin_.callUInt(ffgl::kGetParameterUsage, i);
        p.elementCount = plugin_.callUInt(ffgl::kGetNumParameterElements, i);
        if (p.type == ffgl::kTypeOption) {
            for (std::uint32_t e = 0; e < p.elementCount; ++e) {
                ffgl::ElementQuery q{i, e};
                auto* n = static_cast<const char*>(
                    plugin_.call(ffgl::kGetParameterElementName, ffgl::fromPointer(&q), nullptr)
                        .PointerValue);
                // A missing name still adds an empty entry, which keeps elementNames and
                // elementValues in step.
                p.elementNames.push_back(n ? n : "");
                p.elementValues.push_back(ffgl::toFloat(
                    plugin_.call(ffgl::kGetParameterElementValue, ffgl::fromPointer(&q), nullptr)));
            }
        }
        p.visibility = plugin_.callUInt(ffgl::kGetParameterVisibility, i);
        // The plug-in is told 63 of the 64 zeroed bytes, so the text stays terminated even if it
        // fills all it was offered.
        char group[64] = {};
        ffgl::GetString gs{i, {group, sizeof group - 1}};
        if (plugin_.callPtr(ffgl::kGetParamGroup, &gs) == ffgl::kSuccess) p.group = group;
        const std::uint32_t exts = plugin_.callUInt(ffgl::kGetNumFileParameterExtensions, i);
        // The count can be the failure code, which as an unsigned number would otherwise run the
        // loop billions of times.
        for (std::uint32_t e = 0; exts != ffgl::kFail && e < exts; ++e) {
            ffgl::ElementQuery q{i, e};
            auto* x = static_cast<const char*>(
                plugin_.call(ffgl::kGetFileParameterExtension, ffgl::fromPointer(&q), nullptr).PointerValue);
            if (x) p.extensions.push_back(x);
        }
        params.push_back(std::move(p));
    }
    return params;
}

// Takes the first exact, case-sensitive match; -1 when no parameter has the name or the count
// fails.
int FfglHost::findParameter(const std::string& name) {
    const std::uint32_t count = plugin_.callUInt(ffgl::kGetNumParameters, 0);
    for (std::uint32_t i = 0; count != ffgl::kFail && i < count; ++i) {
        auto* n = static_cast<const char*>(
            plugin_.call(ffgl::kGetParameterName, ffgl::fromUInt(i), nullptr).PointerValue);
        if (n && name == n) return static_cast<int>(i);
    }
    return -1;
}

// Replaces the previous output target, so the host holds one target at a time, sized for the
// latest instance. The target is made first and is still bound, with its viewport set, while the
// plug-in instantiates. On failure null is returned and the target stays until the next
// instantiate or release.
void* FfglHost::instantiate(int width, int height) {
    releaseTarget();
    width_ = width;
    height_ = height;
    makeOutputTarget(width, height, fbo_, colour_);
    ffgl::Viewport vp{0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    FFMixed r = plugin_.call(ffgl::kInstantiateGL, ffgl::fromPointer(&vp), nullptr);
    // The same union carries either the failure code or the instance pointer, so both are tested
    // before it is used as an instance.
    if (r.UIntValue == ffgl::kFail || !r.PointerValue) return nullptr;
    return r.PointerValue;
}

bool FfglHost::deinstantiate(void* instance) {
    return plugin_.callUInt(ffgl::kDeinstantiateGL, 0, instance) == ffgl::kSuccess;
}

void FfglHost::deinitialise() { plugin_.callUInt(ffgl::kDeinitialise, 0); }

// Clearing first empties the record, which forces uploadInput to make a new texture: padding and
// wrap mode take effect only when a texture is created.
void FfglHost::setInput(const Image& picture, int padX, int padY, GLint wrap) {
    clearInput();
    uploadInput(picture, padX, padY, inputRecord_, wrap);
    inputTexture_ = inputRecord_.Handle;
}

// For a picture of unchanged size only the pixels are replaced; the texture keeps its name,
// padding and wrap mode. The handle is copied again because a size change makes a new texture.
void FfglHost::updateInput(const Image& picture) {
    uploadInput(picture, 13, 13, inputRecord_);  // setInput's padding when the size changes
    inputTexture_ = inputRecord_.Handle;
}

void FfglHost::clearInput() {
    if (inputTexture_) glDeleteTextures(1, &inputTexture_);
    inputTexture_ = 0;
    // The record must be emptied with the texture: uploadInput takes a non-zero handle for a live
    // texture it can reuse.
    inputRecord_ = {};
}

void FfglHost::releaseTarget() {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (colour_) glDeleteTextures(1, &colour_);
    // Zeroed names make a second release do nothing.
    fbo_ = colour_ = 0;
}

bool FfglHost::setFloat(void* instance, std::uint32_t hostIndex, float value) {
    ffgl::SetParameter sp{hostIndex, ffgl::fromFloat(value)};
    return plugin_.callPtr(ffgl::kSetParameter, &sp, instance) == ffgl::kSuccess;
}

// The pointer itself is handed over, so the text must stay valid at least for the call.
bool FfglHost::setText(void* instance, std::uint32_t hostIndex, const char* text) {
    ffgl::SetParameter sp{hostIndex, ffgl::fromPointer(text)};
    return plugin_.callPtr(ffgl::kSetParameter, &sp, instance) == ffgl::kSuccess;
}

float FfglHost::getFloat(void* instance, std::uint32_t hostIndex) {
    return ffgl::toFloat(plugin_.call(ffgl::kGetParameter, ffgl::fromUInt(hostIndex), instance));
}

std::string FfglHost::getText(void* instance, std::uint32_t hostIndex) {
    auto* p = static_cast<const char*>(
        plugin_.call(ffgl::kGetParameter, ffgl::fromUInt(hostIndex), instance).PointerValue);
    return p ? p : "";
}

std::string FfglHost::display(void* instance, std::uint32_t hostIndex) {
    auto* p = static_cast<const char*>(
        plugin_.call(ffgl::kGetParameterDisplay, ffgl::fromUInt(hostIndex), instance).PointerValue);
    // Reads at most 64 bytes, so a display text without a terminator in that space is cut there
    // instead of being read further.
    return p ? std::string(p, strnlen(p, 64)) : "";
}

// Sends down and up back to back, with no frame between them, so the plug-in has to notice the
// press when the value is set.
void FfglHost::press(void* instance, std::uint32_t hostIndex) {
    setFloat(instance, hostIndex, 1.0f);
    setFloat(instance, hostIndex, 0.0f);
}

// Finds the first buffer parameter meant for FFT data and remembers its index. A failed search is
// not remembered, so it is repeated on the next call.
std::uint32_t FfglHost::spectrumIndex() {
    if (spectrumIndex_ != ffgl::kFail) return spectrumIndex_;
    const std::uint32_t count = plugin_.callUInt(ffgl::kGetNumParameters, 0);
    for (std::uint32_t i = 0; count != ffgl::kFail && i < count; ++i)
        if (plugin_.callUInt(ffgl::kGetParameterType, i) == ffgl::kTypeBuffer &&
            plugin_.callUInt(ffgl::kGetParameterUsage, i) == ffgl::kUsageFFT)
            return spectrumIndex_ = i;
    return ffgl::kFail;
}

std::uint32_t FfglHost::processFrame(void* instance) { return processFrameInto(instance, fbo_); }

// Beat and spectrum go in before the draw call so that this frame already uses them. The result is
// the plug-in's raw status code, left for the caller to compare.
std::uint32_t FfglHost::processFrameInto(void* instance, GLuint framebuffer) {
    ffgl::BeatInfo beat{bpm_, barPhase_};
    plugin_.callPtr(ffgl::kSetBeatInfo, &beat, instance);
    if (!spectrum_.empty() && spectrumIndex() != ffgl::kFail) {
        // The call in the condition has just filled spectrumIndex_, so the member can be read
        // directly.
        const std::uint32_t fft = spectrumIndex_;
        for (std::uint32_t i = 0; i < spectrum_.size(); ++i) {
            ffgl::SetElementValue sv{fft, i, ffgl::fromFloat(spectrum_[i])};
            plugin_.callPtr(ffgl::kSetParameterElementValue, &sv, instance);
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // A positive view size overrides the instance's size, each axis on its own: with viewWidth_
    // 640, viewHeight_ 0 and a 1920x1080 instance the viewport is 640x1080.
    glViewport(0, 0, viewWidth_ > 0 ? viewWidth_ : width_, viewHeight_ > 0 ? viewHeight_ : height_);
    ffgl::Texture* inputs[1] = {&inputRecord_};
    // Without an input texture the count is 0, so the record in the array is not offered as an
    // input. The framebuffer is passed along so the plug-in can bind the host's target again.
    ffgl::ProcessOpenGL record{inputTexture_ ? 1u : 0u, inputs, framebuffer};
    return plugin_.callPtr(ffgl::kProcessOpenGL, &record, instance);
}

Image FfglHost::readOutput() const {
    Image img;
    readOutput(img);
    return img;
}

// Reads the host's own target at the instantiated size; a frame drawn into another framebuffer
// through processFrameInto does not show up here.
void FfglHost::readOutput(Image& img) const { readFramebuffer(fbo_, width_, height_, img); }

// Leaves the new framebuffer bound and the viewport covering it. It overwrites both names without
// deleting what they held, so the caller releases old ones first.
void makeOutputTarget(int width, int height, GLuint& framebuffer, GLuint& colour) {
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter wants mipmaps, and with this single level the texture would be
    // incomplete when sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glViewport(0, 0, width, height);
}

// Puts the picture at the texture's origin, with padX columns and padY rows to spare. A 100x50
// picture padded by 13 gets a 113x63 texture, and the record carries both sizes so the plug-in can
// scale its coordinates. The padding is never filled, so its content is undefined.
void uploadInput(const Image& picture, int padX, int padY, ffgl::Texture& record, GLint wrap) {
    // Only the picture's size is compared; a different padding or wrap mode alone does not rebuild
    // the texture.
    const bool sameSize = record.Handle != 0 && record.Width == std::uint32_t(picture.width) &&
                          record.Height == std::uint32_t(picture.height);
    GLuint texture = record.Handle;
    if (!sameSize) {
        if (texture) glDeleteTextures(1, &texture);
        const int hw = picture.width + padX, hh = picture.height + padY;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hw, hh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        record = {std::uint32_t(picture.width), std::uint32_t(picture.height), std::uint32_t(hw),
                  std::uint32_t(hh), texture};
    } else {
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    picture.rgba.data());
    // Back to GL's default of 4, which checkCleanState expects.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void readFramebuffer(GLuint framebuffer, int width, int height, Image& into) {
    into.width = width;
    into.height = height;
    // The cast comes first so that the product is computed in size_t and not in int.
    into.rgba.resize(std::size_t(width) * height * 4);
    GLint previous = 0;
    // Only the read binding is changed and put back; the draw framebuffer is left alone. Rows
    // arrive bottom first, as GL stores them.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, into.rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
}

// Returns one message for each difference found; an empty list means every check passed.
// Framebuffer, width and height must be those the frame was drawn with, since bindings and
// viewport are compared against them.
std::vector<std::string> checkCleanState(GLuint framebuffer, int width, int height) {
    std::vector<std::string> bad;
    auto expectInt = [&](GLenum what, GLint want, const char* name) {
        // An unlikely start value: if GL rejects the query, v stays as it is and the check reports
        // it.
        GLint v = -12345;
        glGetIntegerv(what, &v);
        if (v != want) {
            std::ostringstream s;
            s << name << " is " << v << ", expected " << want;
            bad.push_back(s.str());
        }
    };
    auto expectEnabled = [&](GLenum cap, bool want, const char* name) {
        if (bool(glIsEnabled(cap)) != want) bad.push_back(std::string(name) + (want ? " is off" : " is on"));
    };
    expectInt(GL_CURRENT_PROGRAM, 0, "program");
    expectInt(GL_VERTEX_ARRAY_BINDING, 0, "vertex array");
    expectInt(GL_ARRAY_BUFFER_BINDING, 0, "array buffer");
    expectInt(GL_ELEMENT_ARRAY_BUFFER_BINDING, 0, "element buffer");
    expectInt(GL_PIXEL_PACK_BUFFER_BINDING, 0, "pixel pack buffer");
    expectInt(GL_PIXEL_UNPACK_BUFFER_BINDING, 0, "pixel unpack buffer");
    expectInt(GL_UNIFORM_BUFFER_BINDING, 0, "uniform buffer");
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    GLint active = 0;
    // Walking the units changes the active one, so the plug-in's choice is saved here and restored
    // after the loop; otherwise the active texture check would test this function's own leftovers.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // At most the first 16 units are looked at, however many the driver offers.
    for (GLint u = 0; u < std::min(units, 16); ++u) {
        glActiveTexture(GL_TEXTURE0 + GLenum(u));
        GLint t = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &t);
        if (t != 0) bad.push_back("texture unit " + std::to_string(u) + " has texture " + std::to_string(t));
    }
    glActiveTexture(GLenum(active));
    expectInt(GL_ACTIVE_TEXTURE, GL_TEXTURE0, "active texture");
    expectInt(GL_DRAW_FRAMEBUFFER_BINDING, GLint(framebuffer), "draw framebuffer");
    expectInt(GL_READ_FRAMEBUFFER_BINDING, GLint(framebuffer), "read framebuffer");
    GLint vp[4] = {};
    glGetIntegerv(GL_VIEWPORT, vp);
    if (vp[0] != 0 || vp[1] != 0 || vp[2] != width || vp[3] != height) bad.push_back("viewport changed");
    expectEnabled(GL_BLEND, false, "blending");
    expectInt(GL_BLEND_EQUATION_RGB, GL_FUNC_ADD, "blend equation rgb");
    expectInt(GL_BLEND_EQUATION_ALPHA, GL_FUNC_ADD, "blend equation alpha");
    // ONE and ZERO are GL's defaults, so the factors must be put back even though blending is off.
    expectInt(GL_BLEND_SRC_RGB, GL_ONE, "blend src rgb");
    expectInt(GL_BLEND_SRC_ALPHA, GL_ONE, "blend src alpha");
    expectInt(GL_BLEND_DST_RGB, GL_ZERO, "blend dst rgb");
    expectInt(GL_BLEND_DST_ALPHA, GL_ZERO, "blend dst alpha");
    expectEnabled(GL_SCISSOR_TEST, false, "scissor test");
    expectEnabled(GL_DEPTH_TEST, false, "depth test");
    expectEnabled(GL_CULL_FACE, false, "face culling");
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    if (!mask[0] || !mask[1] || !mask[2] || !mask[3]) bad.push_back("colour writes masked");
    expectInt(GL_UNPACK_ALIGNMENT, 4, "unpack alignment");
    expectInt(GL_PACK_ALIGNMENT, 4, "pack alignment");
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    if (!depthWrites) bad.push_back("depth writes off");
    expectInt(GL_DEPTH_FUNC, GL_LESS, "depth func");
    expectInt(GL_FRONT_FACE, GL_CCW, "front face");
    GLint polygon[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, polygon);
    if (polygon[0] != GL_FILL) bad.push_back("polygon mode not fill");
    // Asked last, so it also catches an error raised by the queries above.
    const GLenum err = glGetError();
    if (err != GL_NO_ERROR) bad.push_back("GL error pending: " + std::to_string(err));
    return bad;
}

}  // namespace splx
