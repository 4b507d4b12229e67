/*
 * Drives a plug-in DLL through its one entry point, plugMain, and gives it a GL input texture and
 * an output framebuffer to work with. The module must be loaded before a Host sends anything, and
 * must outlive it, since the Host keeps only a reference. queryParameters finds the spectrum
 * parameter that processFrame feeds, setInput fills the texture record it passes on, and
 * instantiate makes the framebuffer it draws to. readOutput and checkCleanState then look at that
 * same framebuffer.
 */
#include "ffgl_host.h"

#include <algorithm>
#include <sstream>

namespace winhost {

using ffgl::FFMixed;

bool PluginModule::load(const std::wstring& path, std::string* error) {
    unload();
    handle_ = LoadLibraryW(path.c_str());
    if (!handle_) {
        if (error) *error = "LoadLibraryW failed with error " + std::to_string(GetLastError());
        return false;
    }
    // Only plugMain is required. A missing SetLogCallback leaves setLog_ null, which
    // setLogCallback tolerates.
    plugMain_ = reinterpret_cast<PlugMainFn>(reinterpret_cast<void*>(GetProcAddress(handle_, "plugMain")));
    setLog_ = reinterpret_cast<SetLogCallbackFn>(reinterpret_cast<void*>(GetProcAddress(handle_, "SetLogCallback")));
    if (!plugMain_) {
        if (error) *error = "the DLL exports no plugMain";
        unload();
        return false;
    }
    return true;
}

// The pointers are cleared even when FreeLibrary fails, because they point into the DLL. The
// destructor calls this too, and a second call finds nothing to free.
bool PluginModule::unload() {
    bool ok = true;
    if (handle_) ok = FreeLibrary(handle_) != 0;
    handle_ = nullptr;
    plugMain_ = nullptr;
    setLog_ = nullptr;
    return ok;
}

std::vector<ParamInfo> Host::queryParameters() {
    std::vector<ParamInfo> params;
    const std::uint32_t count = module_.callUInt(ffgl::kGetNumParameters, 0);
    // A failure code is not a count and must not reach the loop as one.
    if (count == ffgl::kFail) return params;
    for (std::uint32_t i = 0; i < count; ++i) {
        ParamInfo p;
        if (auto* name = static_cast<const char*>(module_.call(ffgl::kGetParameterName, ffgl::fromUInt(i)).PointerValue))
            p.name = name;
        p.type = module_.callUInt(ffgl::kGetParameterType, i);
        // The default, range, element value, visibility and group answers are not kept; these
        // calls only put the plug-in through the queries.
        module_.call(ffgl::kGetParameterDefault, ffgl::fromUInt(i));
        ffgl::GetRange range{i, {0, 0}};
        module_.callPtr(ffgl::kGetRange, &range);
        p.usage = module_.callUInt(ffgl::kGetParameterUsage, i);
        p.elementCount = module_.callUInt(ffgl::kGetNumParameterElements, i);
        if (p.type == ffgl::kTypeOption) {
            for (std::uint32_t e = 0; e < p.elementCount; ++e) {
                ffgl::ElementQuery q{i, e};
                auto* n = static_cast<const char*>(module_.call(ffgl::kGetParameterElementName, ffgl::fromPointer(&q)).PointerValue);
                // A null name is stored as an empty string so that positions in elementNames stay
                // equal to the element numbers. Null extensions are skipped instead.
                p.elementNames.push_back(n ? n : "");
                module_.call(ffgl::kGetParameterElementValue, ffgl::fromPointer(&q));
            }
        }
        module_.callUInt(ffgl::kGetParameterVisibility, i);
        char group[64] = {};
        // Offering 63 of the 64 zeroed bytes keeps a terminator even when the plug-in fills the
        // whole length.
        ffgl::GetString gs{i, {group, sizeof group - 1}};
        module_.callPtr(ffgl::kGetParamGroup, &gs);
        const std::uint32_t exts = module_.callUInt(ffgl::kGetNumFileParameterExtensions, i);
        for (std::uint32_t e = 0; exts != ffgl::kFail && e < exts; ++e) {
            ffgl::ElementQuery q{i, e};
            auto* x = static_cast<const char*>(module_.call(ffgl::kGetFileParameterExtension, ffgl::fromPointer(&q)).PointerValue);
            if (x) p.extensions.push_back(x);
        }
        // processFrame sends spectrum values only after this has matched; until then
        // spectrumIndex_ stays kFail. If several parameters match, the last one wins.
        if (p.type == ffgl::kTypeBuffer && p.usage == ffgl::kUsageFFT) {
            spectrumIndex_ = i;
            spectrumSize_ = p.elementCount;
        }
        params.push_back(std::move(p));
    }
    return params;
}

// The picture fills the lower left corner of a larger texture. With a width of 640 and padX 13 the
// texture is 653 wide, so the picture ends at 640 / 653, about 0.98.
void Host::setInput(const Image& picture, int padX, int padY) {
    if (input_) glDeleteTextures(1, &input_);
    const int hw = picture.width + padX, hh = picture.height + padY;
    glGenTextures(1, &input_);
    glBindTexture(GL_TEXTURE_2D, input_);
    // Null data only reserves storage: the padding is never written and its content is undefined.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hw, hh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    picture.rgba.data());
    // 4 is GL's default, and checkCleanState expects to find it.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    inputRecord_ = {std::uint32_t(picture.width), std::uint32_t(picture.height), std::uint32_t(hw),
                    std::uint32_t(hh), input_};
}

void* Host::instantiate(int width, int height) {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (colour_) glDeleteTextures(1, &colour_);
    width_ = width;
    height_ = height;
    glGenTextures(1, &colour_);
    glBindTexture(GL_TEXTURE_2D, colour_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter needs mipmaps, and this texture has only level 0.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    // The framebuffer stays bound and the viewport set while the plug-in creates its instance, and
    // checkCleanState expects both unchanged afterwards.
    glViewport(0, 0, width, height);
    ffgl::Viewport vp{0, 0, std::uint32_t(width), std::uint32_t(height)};
    const FFMixed r = module_.call(ffgl::kInstantiateGL, ffgl::fromPointer(&vp));
    // A refusal may arrive as the failure code or as a null pointer; the caller sees null for
    // both.
    if (r.UIntValue == ffgl::kFail || !r.PointerValue) return nullptr;
    return r.PointerValue;
}

bool Host::setFloat(void* instance, std::uint32_t hostIndex, float value) const {
    ffgl::SetParameter sp{hostIndex, ffgl::fromFloat(value)};
    return module_.callPtr(ffgl::kSetParameter, &sp, instance) == ffgl::kSuccess;
}

// The plug-in receives the caller's own pointer, so the text must stay valid at least for the
// length of this call.
bool Host::setText(void* instance, std::uint32_t hostIndex, const char* text) const {
    ffgl::SetParameter sp{hostIndex, ffgl::fromPointer(text)};
    return module_.callPtr(ffgl::kSetParameter, &sp, instance) == ffgl::kSuccess;
}

std::uint32_t Host::processFrame(void* instance) {
    // Tempo 120 and bar phase 0 go out on each frame, so the bar never advances between frames.
    ffgl::BeatInfo beat{120.0f, 0.0f};
    module_.callPtr(ffgl::kSetBeatInfo, &beat, instance);
    // Every element gets the same level, the one last given to setSpectrum.
    for (std::uint32_t i = 0; spectrumIndex_ != ffgl::kFail && i < spectrumSize_; ++i) {
        ffgl::SetElementValue sv{spectrumIndex_, i, ffgl::fromFloat(spectrum_)};
        module_.callPtr(ffgl::kSetParameterElementValue, &sv, instance);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width_, height_);
    // The array and the record live on the stack, so they are good only during the call. The
    // texture record is the member that setInput filled.
    ffgl::Texture* inputs[1] = {&inputRecord_};
    ffgl::ProcessOpenGL record{1u, inputs, fbo_};
    return module_.callPtr(ffgl::kProcessOpenGL, &record, instance);
}

// Needs the framebuffer from instantiate. It stays bound for reading, which agrees with what
// checkCleanState expects.
Image Host::readOutput() const {
    Image img;
    img.width = width_;
    img.height = height_;
    img.rgba.resize(std::size_t(width_) * height_ * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return img;
}

// Compares the state with GL's defaults, except for the framebuffer and viewport, which must be
// those of instantiate. A mismatch does not stop the checks, so one call reports all differences
// it finds.
std::vector<std::string> Host::checkCleanState() const {
    std::vector<std::string> bad;
    auto expectInt = [&](GLenum what, GLint want, const char* name) {
        // An unlikely start value makes a query that writes nothing show up as a difference.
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
    GLint units = 0, active = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    // Remembered because the loop switches units to read their bindings. It is restored before the
    // active unit itself is checked, otherwise that check would see the loop's last unit.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // Looks at units 0 to 15 at most, and at their 2D bindings only.
    for (GLint u = 0; u < std::min(units, 16); ++u) {
        glActiveTexture(GL_TEXTURE0 + GLenum(u));
        GLint t = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &t);
        if (t != 0) bad.push_back("texture unit " + std::to_string(u) + " has texture " + std::to_string(t));
    }
    glActiveTexture(GLenum(active));
    expectInt(GL_ACTIVE_TEXTURE, GL_TEXTURE0, "active texture");
    expectInt(GL_DRAW_FRAMEBUFFER_BINDING, GLint(fbo_), "draw framebuffer");
    expectInt(GL_READ_FRAMEBUFFER_BINDING, GLint(fbo_), "read framebuffer");
    GLint vp[4] = {};
    glGetIntegerv(GL_VIEWPORT, vp);
    if (vp[0] != 0 || vp[1] != 0 || vp[2] != width_ || vp[3] != height_) bad.push_back("viewport changed");
    expectEnabled(GL_BLEND, false, "blending");
    expectInt(GL_BLEND_EQUATION_RGB, GL_FUNC_ADD, "blend equation rgb");
    expectInt(GL_BLEND_EQUATION_ALPHA, GL_FUNC_ADD, "blend equation alpha");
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
    // Room for two values, since the query may write a front and a back mode; the first is
    // compared.
    GLint polygon[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, polygon);
    if (polygon[0] != GL_FILL) bad.push_back("polygon mode not fill");
    // Read last, so an error raised by the queries above is reported as well. Reading it also
    // clears it.
    const GLenum err = glGetError();
    if (err != GL_NO_ERROR) bad.push_back("GL error pending: " + std::to_string(err));
    return bad;
}

// The destructor does not do this, as it cannot know whether a context is current. Zeroing the
// names makes a second call harmless.
void Host::release() {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (colour_) glDeleteTextures(1, &colour_);
    if (input_) glDeleteTextures(1, &input_);
    fbo_ = colour_ = input_ = 0;
    inputRecord_ = {};
}

}  // namespace winhost
