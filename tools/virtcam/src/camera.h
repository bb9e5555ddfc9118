// The remote device: the camera's register space with the side effects a real
// camera has (acquisition start and stop, self-clearing commands, PayloadSize
// following format and size, image format locked while streaming).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "object.h"
#include "port.h"
#include "scenario.h"
#include "test_pattern.h"

namespace virtcam {

struct DeviceState;

// What the frame thread needs of the camera for one frame.
struct FrameSettings {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t offset_x = 0;
  uint32_t offset_y = 0;
  uint32_t pixel_format = 0;
  uint32_t bits = 8;
  uint32_t x_padding = 0;
  Pattern pattern = Pattern::GreyVerticalRampMoving;
  bool chunk_mode = false;
  bool chunk_enable[3] = {false, false, false};  // FrameID, ExposureTime, Timestamp
  double exposure_us = 0;
  double frame_rate = 0;  // 0: as fast as buffers allow
  bool trigger_mode = false;
  bool exposure_end_event = false;
  uint64_t image_bytes = 0;
  uint64_t payload_size = 0;
};

inline constexpr uint64_t kChunkIdFrameID = 0x1001, kChunkIdExposureTime = 0x1002, kChunkIdTimestamp = 0x1003;
inline constexpr uint64_t kEventIdExposureEnd = 0x9001;
inline constexpr uint64_t kChunkBytes = 16;  // 8 bytes of data, 8 bytes of trailer

class Camera : public Object, public Port {
 public:
  Camera(std::shared_ptr<DeviceState> state);

  FrameSettings settings() const;
  uint64_t payload_size() const;
  uint64_t timestamp_ns() const;

  // Acquisition state, read by the frame thread without the port lock.
  bool acquiring() const { return acquiring_.load(std::memory_order_acquire); }
  bool take_trigger();
  // Single- and multi-frame acquisitions: a frame is claimed before it is
  // made, so two threads that make frames never make more than the count.
  // `counted` tells whether the claim took one from a count, which
  // return_frame gives back when the frame is not delivered.
  bool claim_frame(bool& counted);
  void return_frame() { frames_left_.fetch_add(1, std::memory_order_acq_rel); }
  bool has_frames_left() const { return frames_left_.load(std::memory_order_acquire) != 0; }
  // A frame was delivered: the last one of a count ends the acquisition.
  void frame_done();

  void set_lost() { lost_.store(true, std::memory_order_release); }
  bool lost() const { return lost_.load(std::memory_order_acquire); }

  // Runs after every change the streams must notice (start, stop, trigger).
  std::function<void()> on_change;

 protected:
  void before_read(uint64_t address, size_t size) override;
  void check_write(uint64_t address, const uint8_t* data, size_t size) override;
  void after_write(uint64_t address, size_t size) override;
  void after_unlock() override;
  void check_port_access() override;

 private:
  uint64_t payload_locked() const;
  FrameSettings settings_locked() const;

  std::shared_ptr<DeviceState> state_;
  std::atomic<bool> acquiring_{false};
  std::atomic<int64_t> triggers_{0};
  std::atomic<bool> lost_{false};
  std::atomic<int64_t> frames_left_{-1};
  std::atomic<bool> changed_{false};
  std::chrono::steady_clock::time_point epoch_;
  uint32_t offered_mask_ = 0;
  // The settings as of the registers' version, read once per frame or more.
  mutable FrameSettings settings_cache_{};
  mutable uint64_t settings_version_ = ~uint64_t{0};
};

}  // namespace virtcam
