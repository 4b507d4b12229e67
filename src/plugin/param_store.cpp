// The value store of one instance: every parameter in its own units, set from the host's threads
// and read by the render thread.
#include "plugin/params.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugin/ffgl.h"

namespace fx {

namespace {
using K = ParamKind;
constexpr std::uint32_t kFail = ffgl::kFail;
constexpr std::uint32_t kOk = ffgl::kSuccess;
}  // namespace

// The rows fix the size of each vector here, because atomics can be neither copied nor moved and
// the vectors could not grow later. Only eventCount_ and eventSeen_ have to start equal, or
// consumeEvent would report an event nobody sent.
ParamStore::ParamStore(const ParamRegistry& registry, const HostChoices& host)
    : registry_(registry),
      table_(registry.table),
      host_(host),
      values_(registry.rows),
      colours_(registry.rows),
      texts_(registry.rows),
      eventCount_(registry.rows),
      eventSeen_(registry.rows, 0),
      spectrum_(kAudioFftElements) {
    for (std::uint32_t r = 0; r < registry.rows; ++r) {
        const RowDefault& d = registry.defaults[r];
        values_[r].store(d.value, std::memory_order_relaxed);
        for (std::size_t c = 0; c < d.colour.size(); ++c)
            colours_[r][c].store(d.colour[c], std::memory_order_relaxed);
        texts_[r] = d.text;
        eventCount_[r].store(0, std::memory_order_relaxed);
    }
    for (auto& s : spectrum_) s.store(0, std::memory_order_relaxed);
}

std::uint32_t ParamStore::setFloatValue(std::uint32_t hostIndex, float x) {
    const HostSlot* s = slot(hostIndex);
    if (!s) return kFail;
    if (s->row < 0) return kOk;  // "Audio FFT": values arrive as elements
    // NaN would pass through clamp and floor into the stored value, so it is refused along with
    // the infinities.
    if (!std::isfinite(x)) return kFail;
    const ParamDescriptor& d = table_[s->row];
    const float f = std::clamp(x, 0.0f, 1.0f);
    switch (d.kind) {
    case K::Standard:
    case K::Integer: {
        // Before ranges are in use x is a fraction: 0.25 in a range of 10 to 20 gives 10 + 0.25 *
        // 10 = 12.5. Afterwards x is already in the row's units and is only clamped.
        if (!host_.usesRanges()) x = d.minValue + f * (d.maxValue - d.minValue);
        float v = std::clamp(x, d.minValue, d.maxValue);
        // Halves go up: 2.5 becomes 3 and -2.5 becomes -2.
        if (d.kind == K::Integer) v = std::floor(v + 0.5f);
        storeValue(s->row, v);
        return kOk;
    }
    case K::Boolean: storeValue(s->row, x > 0.5f ? 1.0f : 0.0f); return kOk;
    case K::Option: {
        // Within the options, as numbers are within their range: a host that sends an index past
        // the last one reads back and draws the last.
        const float last = float(registry_.params[hostIndex].elementCount) - 1.0f;
        // With three options last is 2, so 1.5 stores 2, 7 stores 2 and a negative x stores 0.
        storeValue(s->row, x > 0 ? std::min(std::floor(x + 0.5f), last) : 0.0f);
        return kOk;
    }
    case K::Event:
        // Counts only the rise above 0.5, so a host repeating 1 while a button is held fires once,
        // and a value of 0.5 or less re-arms it. The old value must be read before the store below
        // replaces it.
        if (x > 0.5f && value(s->row) <= 0.5f) eventCount_[s->row].fetch_add(1, std::memory_order_acq_rel);
        storeValue(s->row, x);
        return kOk;
    case K::Colour: colours_[s->row][s->component].store(f, std::memory_order_relaxed); return kOk;
    case K::Text:
    case K::File: return kFail;
    }
    return kFail;
}

std::uint32_t ParamStore::setTextValue(std::uint32_t hostIndex, const char* text) {
    const HostSlot* s = slot(hostIndex);
    if (!s || s->row < 0) return kFail;
    if (!text) text = "";
    // Reads at most kMaxTextBytes of the host's string and drops the rest; null has become an
    // empty text above.
    const std::size_t len = strnlen(text, kMaxTextBytes);
    std::lock_guard<std::mutex> lock(textLock_);
    texts_[s->row].assign(text, len);
    return kOk;
}

float ParamStore::floatValue(std::uint32_t hostIndex) const {
    const HostSlot* s = slot(hostIndex);
    if (!s || s->row < 0) return 0;
    const ParamDescriptor& d = table_[s->row];
    if (d.kind == K::Colour) return colours_[s->row][s->component].load(std::memory_order_relaxed);
    const float v = value(s->row);
    // Undoes the scaling of setFloatValue: 12.5 in 10 to 20 reads back as 0.25. An empty range
    // would divide by zero, so its value is returned as stored.
    if ((d.kind == K::Standard || d.kind == K::Integer) && !host_.usesRanges() && d.maxValue > d.minValue)
        return (v - d.minValue) / (d.maxValue - d.minValue);
    return v;
}

const char* ParamStore::textValue(std::uint32_t hostIndex) {
    const HostSlot* s = slot(hostIndex);
    if (!s || s->row < 0) return "";
    // Copied under the lock: the host reads the answer after this returns, while another thread
    // may already be setting the row's next text.
    std::lock_guard<std::mutex> lock(textLock_);
    const std::string& text = texts_[s->row];
    // A default text comes from the table without passing setTextValue's limit, so the length is
    // bounded here too; the array's extra byte holds the terminator.
    const std::size_t n = std::min(text.size(), kMaxTextBytes);
    std::memcpy(textAnswer_.data(), text.data(), n);
    textAnswer_[n] = '\0';
    return textAnswer_.data();
}

// Numbers are shown in the row's own units whether or not the host uses ranges. Texts are answered
// from textValue's buffer, the others from displayBuffer_.
const char* ParamStore::displayText(std::uint32_t hostIndex) {
    char* out = displayBuffer_.data();
    out[0] = '\0';
    const HostSlot* s = slot(hostIndex);
    if (!s || s->row < 0) return out;
    const ParamDescriptor& d = table_[s->row];
    switch (d.kind) {
    case K::Text:
    case K::File: return textValue(hostIndex);
    case K::Colour:
        std::snprintf(out, kDisplayBufferSize, "%.2f",
                      double(colours_[s->row][s->component].load(std::memory_order_relaxed)));
        break;
    case K::Standard: std::snprintf(out, kDisplayBufferSize, "%.2f", double(value(s->row))); break;
    default: {
        const double v = std::floor(double(value(s->row)) + 0.5);
        // Converting a double outside int's range is undefined, and an Event row stores any finite
        // x: 1e20 shows as 2147483647.
        const int n = v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? -2147483647 - 1 : int(v);
        std::snprintf(out, kDisplayBufferSize, "%d", n);
        break;
    }
    }
    return out;
}

int ParamStore::choice(int row) const {
    const int options = int(registry_.params[std::size_t(firstHostIndex(row))].elementCount);
    // The inner max keeps the upper bound at 0 or above, since clamp needs ordered bounds.
    return std::clamp(roundHalfAway(value(row)), 0, std::max(options - 1, 0));
}

// The components are loaded one by one, so a colour being set meanwhile can come back part old,
// part new.
std::array<float, 4> ParamStore::colour(int row) const {
    const auto& c = colours_[row];
    return {c[0].load(std::memory_order_relaxed), c[1].load(std::memory_order_relaxed),
            c[2].load(std::memory_order_relaxed), c[3].load(std::memory_order_relaxed)};
}

void ParamStore::copyText(int row, std::string& out) const {
    std::lock_guard<std::mutex> lock(textLock_);
    out.assign(texts_[row]);
}

// Events since the last call merge into one: with count 3 and seen 1 it answers true, then false
// until the count moves again. eventSeen_ is not atomic, so one thread must do the consuming.
bool ParamStore::consumeEvent(int row) {
    const std::uint32_t count = eventCount_[row].load(std::memory_order_acquire);
    if (count == eventSeen_[row]) return false;
    eventSeen_[row] = count;
    return true;
}

std::uint32_t ParamStore::setSpectrumElement(std::uint32_t element, float v) {
    if (element >= kAudioFftElements) return kFail;
    spectrum_[element].store(v, std::memory_order_relaxed);
    return kOk;
}

}  // namespace fx
