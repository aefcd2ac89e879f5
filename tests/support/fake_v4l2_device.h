#pragma once
// FakeV4L2Device: a V4L2 camera in memory behind platform::capture::V4L2Device, for the tests
// of the V4L2 sources (the machines that run the tests have no camera). It offers YUYV at the
// sizes it is given, streams through the buffers it is asked for and hands out one frame for
// each one `deliver` allows; its picture is dark on the left half and bright on the right.
//
// Its controls behave like a UVC camera's: while an automatic mode is on (exposure not
// manual, automatic white balance or focus on), the control that holds its value reads what
// the automatic mode chose (setChosen) and refuses writes; switching to manual leaves the
// control at its last manual value. So does its frame rate: 15 frames a second until asked
// otherwise, and back to 15 whenever the format is set.
//
// unplug() makes it a camera pulled out while streaming: every call on it fails with ENODEV
// (or the error given: a camera that stops answering), and the wait for a frame says at once
// that there is something to read.
//
//   auto camera = std::make_shared<FakeV4L2Device>("/dev/video7", {{640, 480}});
//   camera->addControl(V4L2_CID_AUTO_WHITE_BALANCE, {1, 0, 1});
//   auto source = makeV4L2Source("/dev/video7", 640, 480, camera);
//   camera->deliver(3);
//
// Thread-safe: every call takes one lock.

#include <linux/videodev2.h>
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/capture/v4l2_device.h"

namespace korvane::test {

class FakeV4L2Device final : public platform::capture::V4L2Device {
  public:
    struct Control {
        int value = 0;
        int minimum = 0;
        int maximum = 1;
        std::set<int> menu;  // the items of a menu control; empty: an integer control
    };

    FakeV4L2Device(std::string path, std::vector<std::pair<int, int>> sizes)
        : path_(std::move(path)), sizes_(std::move(sizes)) {
        width_ = sizes_.front().first;
        height_ = sizes_.front().second;
    }

    void addControl(uint32_t id, Control control) {
        std::lock_guard lock(mutex_);
        controls_[id] = std::move(control);
    }
    // What the automatic mode that governs `valueId` has chosen at the moment.
    void setChosen(uint32_t valueId, int value) {
        std::lock_guard lock(mutex_);
        chosen_[valueId] = value;
    }
    std::optional<int> control(uint32_t id) const {
        std::lock_guard lock(mutex_);
        auto found = controls_.find(id);
        if (found == controls_.end()) return std::nullopt;
        return found->second.value;
    }
    // Every control write that succeeded, in order.
    std::vector<std::pair<uint32_t, int>> writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    // Lets `frames` more frames come.
    void deliver(int frames) {
        std::lock_guard lock(mutex_);
        ready_ += frames;
        changed_.notify_all();
    }
    // Frames allowed but not yet taken.
    int pending() const {
        std::lock_guard lock(mutex_);
        return ready_;
    }
    // Takes the camera away: see the header comment.
    void unplug(int error = ENODEV) {
        std::lock_guard lock(mutex_);
        unplugged_ = error;
        changed_.notify_all();
    }
    // The ioctls made, in order (the first ten thousand): the node each was made on and the
    // request.
    std::vector<std::pair<int, unsigned long>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // How many ioctls were made.
    size_t callCount() const {
        std::lock_guard lock(mutex_);
        return callCount_;
    }
    // The time between frames, as a fraction of a second (numerator, denominator).
    std::pair<uint32_t, uint32_t> frameInterval() const {
        std::lock_guard lock(mutex_);
        return frameInterval_;
    }
    int openNodes() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(open_.size());
    }
    bool streaming() const {
        std::lock_guard lock(mutex_);
        return streaming_;
    }

    int open(const std::string& path, int /*flags*/) override {
        std::lock_guard lock(mutex_);
        if (path != path_ || unplugged_) {
            errno = unplugged_ ? unplugged_ : ENOENT;
            return -1;
        }
        const int fd = nextFd_++;
        open_.insert(fd);
        return fd;
    }
    int close(int fd) override {
        std::lock_guard lock(mutex_);
        if (!open_.erase(fd)) {
            errno = EBADF;
            return -1;
        }
        return 0;
    }
    void* mmap(size_t length, int, int, int, int64_t offset) override {
        std::lock_guard lock(mutex_);
        const auto index = static_cast<size_t>(offset / kPage);
        if (index >= buffers_.size() || length > buffers_[index].size()) {
            errno = EINVAL;
            return MAP_FAILED;
        }
        return buffers_[index].data();
    }
    int munmap(void*, size_t) override { return 0; }
    int waitForFrame(int, int timeoutMs) override {
        std::unique_lock lock(mutex_);
        const bool ready = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return unplugged_ != 0 || (streaming_ && ready_ > 0 &&
                                       std::count(queued_.begin(), queued_.end(), true) > 0);
        });
        return ready ? 1 : 0;
    }

    int ioctl(int fd, unsigned long request, void* argument) override {
        std::lock_guard lock(mutex_);
        if (++callCount_ <= kKeptCalls) calls_.emplace_back(fd, request);
        if (!open_.count(fd)) return refuse(EBADF);
        if (unplugged_) return refuse(unplugged_);
        switch (request) {
            case VIDIOC_QUERYCAP: {
                auto* capability = static_cast<v4l2_capability*>(argument);
                *capability = {};
                capability->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
                return 0;
            }
            case VIDIOC_ENUM_FMT: {
                auto* description = static_cast<v4l2_fmtdesc*>(argument);
                if (description->index != 0) return refuse(EINVAL);
                description->pixelformat = V4L2_PIX_FMT_YUYV;
                return 0;
            }
            case VIDIOC_ENUM_FRAMESIZES: {
                auto* size = static_cast<v4l2_frmsizeenum*>(argument);
                if (size->pixel_format != V4L2_PIX_FMT_YUYV || size->index >= sizes_.size())
                    return refuse(EINVAL);
                size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                size->discrete.width = static_cast<uint32_t>(sizes_[size->index].first);
                size->discrete.height = static_cast<uint32_t>(sizes_[size->index].second);
                return 0;
            }
            case VIDIOC_G_FMT:
                describeFormat(*static_cast<v4l2_format*>(argument));
                return 0;
            case VIDIOC_S_FMT: {
                auto* format = static_cast<v4l2_format*>(argument);
                const std::pair<int, int> asked{static_cast<int>(format->fmt.pix.width),
                                                static_cast<int>(format->fmt.pix.height)};
                if (std::find(sizes_.begin(), sizes_.end(), asked) != sizes_.end()) {
                    width_ = asked.first;
                    height_ = asked.second;
                }
                describeFormat(*format);  // YUYV whatever was asked, as a driver answers
                frameInterval_ = kDefaultInterval;
                return 0;
            }
            case VIDIOC_G_PARM:
            case VIDIOC_S_PARM: {
                auto& capture = static_cast<v4l2_streamparm*>(argument)->parm.capture;
                if (request == VIDIOC_S_PARM && capture.timeperframe.denominator > 0) {
                    frameInterval_ = {capture.timeperframe.numerator,
                                      capture.timeperframe.denominator};
                }
                capture.capability = V4L2_CAP_TIMEPERFRAME;
                capture.timeperframe.numerator = frameInterval_.first;
                capture.timeperframe.denominator = frameInterval_.second;
                return 0;
            }
            case VIDIOC_REQBUFS: {
                auto* requested = static_cast<v4l2_requestbuffers*>(argument);
                if (requested->count > 0) requested->count = 4;
                buffers_.assign(requested->count, std::vector<uint8_t>(imageSize()));
                queued_.assign(requested->count, false);
                return 0;
            }
            case VIDIOC_QUERYBUF: {
                auto* buffer = static_cast<v4l2_buffer*>(argument);
                if (buffer->index >= buffers_.size()) return refuse(EINVAL);
                buffer->length = static_cast<uint32_t>(imageSize());
                buffer->m.offset = buffer->index * kPage;
                return 0;
            }
            case VIDIOC_QBUF: {
                auto* buffer = static_cast<v4l2_buffer*>(argument);
                if (buffer->index >= queued_.size()) return refuse(EINVAL);
                queued_[buffer->index] = true;
                changed_.notify_all();
                return 0;
            }
            case VIDIOC_DQBUF: {
                auto* buffer = static_cast<v4l2_buffer*>(argument);
                const auto next = std::find(queued_.begin(), queued_.end(), true);
                if (!streaming_ || ready_ <= 0 || next == queued_.end()) return refuse(EAGAIN);
                buffer->index = static_cast<uint32_t>(next - queued_.begin());
                *next = false;
                --ready_;
                paint(buffers_[buffer->index]);
                buffer->bytesused = static_cast<uint32_t>(imageSize());
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                buffer->timestamp.tv_sec = now.tv_sec;
                buffer->timestamp.tv_usec = now.tv_nsec / 1000;
                return 0;
            }
            case VIDIOC_STREAMON:
                streaming_ = true;
                changed_.notify_all();
                return 0;
            case VIDIOC_STREAMOFF:
                streaming_ = false;
                return 0;
            case VIDIOC_QUERYCTRL: {
                auto* query = static_cast<v4l2_queryctrl*>(argument);
                auto found = controls_.find(query->id);
                if (found == controls_.end()) return refuse(EINVAL);
                query->type =
                    found->second.menu.empty() ? V4L2_CTRL_TYPE_INTEGER : V4L2_CTRL_TYPE_MENU;
                query->minimum = found->second.minimum;
                query->maximum = found->second.maximum;
                query->flags = 0;
                return 0;
            }
            case VIDIOC_QUERYMENU: {
                auto* item = static_cast<v4l2_querymenu*>(argument);
                auto found = controls_.find(item->id);
                if (found == controls_.end() ||
                    !found->second.menu.count(static_cast<int>(item->index)))
                    return refuse(EINVAL);
                return 0;
            }
            case VIDIOC_G_CTRL: {
                auto* control = static_cast<v4l2_control*>(argument);
                auto found = controls_.find(control->id);
                if (found == controls_.end()) return refuse(EINVAL);
                control->value = governedByAutomatic(control->id) && chosen_.count(control->id)
                                     ? chosen_[control->id]
                                     : found->second.value;
                return 0;
            }
            case VIDIOC_S_CTRL: {
                auto* control = static_cast<v4l2_control*>(argument);
                auto found = controls_.find(control->id);
                if (found == controls_.end()) return refuse(EINVAL);
                if (governedByAutomatic(control->id)) return refuse(EACCES);
                const Control& known = found->second;
                if (known.menu.empty()
                        ? (control->value < known.minimum || control->value > known.maximum)
                        : !known.menu.count(control->value))
                    return refuse(ERANGE);
                found->second.value = control->value;
                writes_.emplace_back(control->id, control->value);
                return 0;
            }
            default:
                return refuse(ENOTTY);
        }
    }

  private:
    static constexpr uint32_t kPage = 4096;
    static constexpr std::pair<uint32_t, uint32_t> kDefaultInterval{1, 15};
    static constexpr size_t kKeptCalls = 10000;

    static int refuse(int error) {
        errno = error;
        return -1;
    }
    size_t imageSize() const { return static_cast<size_t>(width_) * 2 * height_; }
    void describeFormat(v4l2_format& format) const {
        format.fmt.pix.width = static_cast<uint32_t>(width_);
        format.fmt.pix.height = static_cast<uint32_t>(height_);
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
        format.fmt.pix.field = V4L2_FIELD_NONE;
        format.fmt.pix.bytesperline = static_cast<uint32_t>(width_ * 2);
        format.fmt.pix.sizeimage = static_cast<uint32_t>(imageSize());
    }
    // Dark on the left half, bright on the right; no colour.
    void paint(std::vector<uint8_t>& bytes) const {
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                uint8_t* pair = bytes.data() + (static_cast<size_t>(y) * width_ + x) * 2;
                pair[0] = x < width_ / 2 ? 16 : 235;
                pair[1] = 128;
            }
        }
    }
    // While the automatic mode that chooses it is on, a value control is the mode's.
    bool governedByAutomatic(uint32_t id) const {
        const auto on = [&](uint32_t automatic, int manual) {
            auto found = controls_.find(automatic);
            return found != controls_.end() && found->second.value != manual;
        };
        switch (id) {
            case V4L2_CID_EXPOSURE_ABSOLUTE:
                return on(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL);
            case V4L2_CID_WHITE_BALANCE_TEMPERATURE:
                return on(V4L2_CID_AUTO_WHITE_BALANCE, 0);
            case V4L2_CID_FOCUS_ABSOLUTE:
                return on(V4L2_CID_FOCUS_AUTO, 0);
            default:
                return false;
        }
    }

    const std::string path_;
    const std::vector<std::pair<int, int>> sizes_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int width_ = 0;
    int height_ = 0;
    int nextFd_ = 40;
    std::set<int> open_;
    std::map<uint32_t, Control> controls_;
    std::map<uint32_t, int> chosen_;
    std::vector<std::pair<uint32_t, int>> writes_;
    std::vector<std::vector<uint8_t>> buffers_;
    std::vector<bool> queued_;
    bool streaming_ = false;
    int unplugged_ = 0;  // the error every call fails with; 0: plugged in
    int ready_ = 0;
    std::pair<uint32_t, uint32_t> frameInterval_ = kDefaultInterval;
    std::vector<std::pair<int, unsigned long>> calls_;
    size_t callCount_ = 0;
};

}  // namespace korvane::test
