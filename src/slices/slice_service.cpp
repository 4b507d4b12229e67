// Placeholder until the slice service lands: no worker, the empty set.
#include "slices/slice_service.h"

namespace fx {
SliceService& SliceService::instance() {
    static SliceService* service = new SliceService();
    return *service;
}
SliceService::SliceService() : current_(std::make_shared<SliceSet>()) {}
void SliceService::start() {}
void SliceService::stop() {}
void SliceService::setPresetPath(const std::string&) {}
void SliceService::requestReload() {}
SliceSetPtr SliceService::snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
}
void SliceService::reloadOnce() {}
void SliceService::workerLoop() {}
void SliceService::publish(std::shared_ptr<SliceSet>, const std::string&, std::int64_t) {}
}  // namespace fx
