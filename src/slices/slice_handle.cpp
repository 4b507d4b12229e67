// An effect instance's way to its slice source. Render thread only.
#include "slices/slice_service.h"

#include "slices/slice_source.h"

namespace fx {
namespace {

// Said to an instance whose path found no room among the sources.
static_assert(kMaxSliceSources == 16, "the text below names the number of slice setups");
constexpr const char* kTooManySources =
    "more than 16 slice setups are in use at once; this layer breaks the whole view";

}  // namespace

SliceHandle::~SliceHandle() {
    if (service_) service_->unbind(*this);
}

SliceHandle::SliceHandle(SliceHandle&& other) noexcept
    : service_(other.service_),
      source_(std::move(other.source_)),
      shown_(std::move(other.shown_)),
      unboundProblem_(other.unboundProblem_) {
    other.service_ = nullptr;
}

void SliceHandle::use(std::string_view path, bool reload) {
    if (!service_) return;
    service_->start();
    SliceSource* source = source_.get();
    if (!source || source->dropped.load(std::memory_order_acquire) || source->path != path) {
        service_->bind(*this, path);
        source = source_.get();
        if (!source) return;
    }
    source->asked.store(true, std::memory_order_relaxed);
    if (reload) service_->requestReload(*source);
}

SliceSetPtr SliceHandle::snapshot() {
    if (!service_) return nullptr;
    SliceSetPtr replaced;  // released after the lock: it may hold thousands of slices
    std::lock_guard<std::mutex> lock(service_->mutex_);
    if (source_ && source_->loaded && shown_ != source_->current) {
        replaced = std::move(shown_);
        shown_ = source_->current;
    }
    return shown_;
}

std::uint64_t SliceHandle::problemId() const {
    return source_ ? source_->problemId.load(std::memory_order_acquire) : unboundProblem_;
}

void SliceHandle::copyProblem(std::string& text) const {
    text.clear();
    if (!service_) return;
    if (!source_) {
        if (unboundProblem_ == 0) return;
        text = kTooManySources;
        return;
    }
    std::lock_guard<std::mutex> lock(service_->mutex_);
    if (source_->problemId.load(std::memory_order_relaxed) != 0) text = source_->problemText;
}

}  // namespace fx
