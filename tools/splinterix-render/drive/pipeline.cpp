#include "splinterix-render/drive/pipeline.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "splinterix-render/drive/input.h"

namespace splx {

namespace {

// Frames in flight between two stages: enough to ride out one slow frame, few enough that a
// 4K render holds little memory.
constexpr std::size_t kQueueDepth = 3;

// A bounded queue of frames whose buffers are reused: after warm-up no frame is allocated.
class FrameQueue {
public:
    // Producer: waits for room, then swaps `frame` in (it comes back with a spare buffer).
    // False once the queue is closed.
    bool push(Image& frame) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || frames_.size() < kQueueDepth; });
        if (closed_) return false;
        Image slot;
        if (!spare_.empty()) {
            slot = std::move(spare_.back());
            spare_.pop_back();
        }
        std::swap(slot, frame);
        frames_.push_back(std::move(slot));
        changed_.notify_all();
        return true;
    }
    // Consumer: waits for a frame; false when the queue is empty and ended or closed.
    bool pop(Image& frame) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || ended_ || !frames_.empty(); });
        if (closed_ || frames_.empty()) return false;
        spare_.push_back(std::move(frame));
        frame = std::move(frames_.front());
        frames_.pop_front();
        changed_.notify_all();
        return true;
    }
    // No more frames will come (the consumer drains the rest).
    void end() {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    // Both sides stop now.
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Image> frames_;
    std::vector<Image> spare_;
    bool ended_ = false, closed_ = false;
};

class PipelinedSink final : public FrameSink {
public:
    PipelinedSink(std::unique_ptr<FrameSink> inner, const Finish& finish, std::function<void(int)> written)
        : inner_(std::move(inner)),
          finish_(finish),
          written_(std::move(written)) {
        worker_ = std::thread([this] { run(); });
    }
    ~PipelinedSink() override { stop(); }

    bool write(const Image& frame, std::string& error) override {
        staging_.width = frame.width;
        staging_.height = frame.height;
        staging_.rgba.assign(frame.rgba.begin(), frame.rgba.end());
        return take(staging_, error);
    }
    bool take(Image& frame, std::string& error) override {
        if (queue_.push(frame)) return true;
        stop();
        error = error_.empty() ? "the writer stopped" : error_;
        return false;
    }
    bool finish(std::string& error) override {
        queue_.end();
        if (worker_.joinable()) worker_.join();
        if (!error_.empty()) {
            error = error_;
            inner_->abort();
            return false;
        }
        if (!inner_->finish(error)) return false;
        // A sink that writes its files on threads of its own has written the last one now.
        if (written_ && inner_->framesWritten() >= 0) written_(inner_->framesWritten());
        return true;
    }
    void abort() override {
        stop();
        inner_->abort();
    }
    bool reportsProgress() const override { return bool(written_); }
    int framesWritten() const override { return inner_->framesWritten(); }

private:
    // Writer thread: finishes and writes each frame; the first failure closes the queue.
    void run() {
        Image frame;
        while (queue_.pop(frame)) {
            finishPixels(frame, finish_);
            std::string error;
            if (!inner_->take(frame, error)) {
                error_ = error;  // read by the render thread only after it saw the queue closed
                queue_.close();
                return;
            }
            ++handed_;
            if (written_) written_(inner_->framesWritten() >= 0 ? inner_->framesWritten() : handed_);
        }
    }
    void stop() {
        queue_.close();
        if (worker_.joinable()) worker_.join();
    }

    std::unique_ptr<FrameSink> inner_;
    Finish finish_;
    std::function<void(int)> written_;
    int handed_ = 0;  // writer thread only
    FrameQueue queue_;
    Image staging_;
    std::string error_;
    std::thread worker_;
};

}  // namespace

std::unique_ptr<FrameSink> pipelinedSink(std::unique_ptr<FrameSink> inner, const Finish& finish,
                                         std::function<void(int)> written) {
    return std::make_unique<PipelinedSink>(std::move(inner), finish, std::move(written));
}

struct FramePrefetch::State {
    VideoReader& reader;
    FrameQueue queue;
    std::thread worker;
    explicit State(VideoReader& r) : reader(r) {}
};

FramePrefetch::FramePrefetch(VideoReader& reader) : state_(std::make_unique<State>(reader)) {
    State* s = state_.get();
    s->worker = std::thread([s] {
        // Decoder thread: reads until the video ends or the render stops taking frames.
        Image frame;
        while (s->reader.next(frame)) {
            premultiply(frame);
            if (!s->queue.push(frame)) return;
        }
        s->queue.end();
    });
}

FramePrefetch::~FramePrefetch() {
    // A decoder waiting for room stops at once; one inside a read stops after ffmpeg's next frame.
    state_->queue.close();
    if (state_->worker.joinable()) state_->worker.join();
}

bool FramePrefetch::next(Image& frame) { return state_->queue.pop(frame); }

}  // namespace splx
