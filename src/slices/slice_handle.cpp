// An effect instance's way to its slice source. Render thread only; every step goes through the
// service's public calls.
#include "slices/slice_service.h"
#include "slices/slice_source.h"

namespace fx {
namespace {

// Said to an instance whose path found no room among the sources.
static_assert(kMaxSliceSources == 16, "the text below names the number of slice setups");
constexpr const char* kTooManySources =
    "more than 16 slice setups are in use at once; this layer breaks the whole view";

}  // namespace

SliceHandle::SliceHandle(SliceService& service) : service_(&service), shown_(service.emptySet()) {}

SliceHandle::~SliceHandle() {
    if (service_) service_->detach(std::move(source_));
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
    if (!source_ || source_->dropped.load(std::memory_order_acquire) || source_->path != path) {
        source_ = service_->attach(path, std::move(source_));
        if (!source_) {
            // The whole view, as when no slice is found; the set shown before goes after the lock.
            if (unboundProblem_ == 0) unboundProblem_ = service_->newProblemId();
            shown_ = service_->emptySet();
            return;
        }
        unboundProblem_ = 0;
    }
    source_->asked.store(true, std::memory_order_relaxed);
    if (reload) service_->requestReload(*source_);
}

SliceSetPtr SliceHandle::snapshot() {
    if (!service_) return nullptr;
    if (source_) {
        // The set replaced is released here, after the lock: it may hold thousands of slices.
        const SliceSetPtr replaced = service_->refreshShown(*source_, shown_);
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
        if (unboundProblem_ != 0) text = kTooManySources;
        return;
    }
    service_->copyProblem(*source_, text);
}

}  // namespace fx
