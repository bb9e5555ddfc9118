/*
 * Models a camera as a block of registers and gives accesses to it the effects a device would
 * show. before_read refreshes computed registers, check_write refuses locked or bad values, and
 * after_write turns commands into the atomic acquisition, frame and trigger state. Frame-making
 * threads read that state without the port lock, claim a frame, and report its delivery through
 * frame_done. Changes reach the streams through on_change, which runs once the lock is released.
 */
#include "camera.h"

#include <cmath>

#include "library.h"
#include "pixel_format.h"
#include "settings_file.h"

namespace virtcam {

namespace {

// Register map of the camera (little endian); see virtcam_camera.xml.
constexpr uint64_t kVendor = 0x0000, kModel = 0x0020, kVersion = 0x0040, kSerial = 0x0060, kUserID = 0x0080;
constexpr uint64_t kFirmware = 0x00A0;
constexpr uint64_t kSensorWidth = 0x1000, kSensorHeight = 0x1004, kWidth = 0x1008, kHeight = 0x100C;
constexpr uint64_t kOffsetX = 0x1010, kOffsetY = 0x1014, kPixelFormat = 0x1018, kPayloadSize = 0x101C;
constexpr uint64_t kTLParamsLocked = 0x1020, kAcquisitionMode = 0x1024, kAcquisitionStart = 0x1028;
constexpr uint64_t kAcquisitionStop = 0x102C, kAcquisitionFrameCount = 0x1030, kFrameRateEnable = 0x1034;
constexpr uint64_t kFrameRate = 0x1038, kExposureAuto = 0x1040, kTestPattern = 0x1044, kExposureTime = 0x1048;
// kGain is the first of four 8-byte values, so they fill 0x1058 to 0x1077.
constexpr uint64_t kGainSelector = 0x1050, kGain = 0x1058, kTriggerSelector = 0x1080, kTriggerMode = 0x1084;
constexpr uint64_t kTriggerSource = 0x108C, kTriggerSoftware = 0x1094, kTimestampLatch = 0x10A0;
constexpr uint64_t kTimestampReset = 0x10A4, kTimestampLatchValue = 0x10A8, kTemperature = 0x10B0;
constexpr uint64_t kDeviceReset = 0x10B4, kReverse = 0x10BC, kPixelFormatsOffered = 0x10CC;
// kChunkEnable is the first of three 4-byte flags, which end at 0x1113.
constexpr uint64_t kChunkModeActive = 0x1100, kChunkSelector = 0x1104, kChunkEnable = 0x1108;
constexpr uint64_t kEventSelector = 0x1120, kEventNotification = 0x1124, kLUTIndex = 0x1140;
constexpr uint64_t kRegisterEnd = 0x1700;

// What a user sets and a powered camera keeps: image format, acquisition mode,
// frame rate, exposure, gains, trigger and chunk settings.
const RegisterRanges kSettingsRanges = {
    {kWidth, kPayloadSize - kWidth},   {kAcquisitionMode, 4},           {kAcquisitionFrameCount, 16},
    {kExposureAuto, 16},               {kGainSelector, 0x28},           {kTriggerSelector, kTriggerSoftware - kTriggerSelector},
    {kChunkModeActive, 0x14},
};

// Treats both ranges as half open, so neighbours don't count: 4 bytes at 0x1004 miss kWidth at
// 0x1008, while 8 bytes at 0x1004 hit it.
bool overlaps(uint64_t address, size_t size, uint64_t reg, size_t reg_size = 4) {
  return address < reg + reg_size && reg < address + size;
}

}  // namespace

Camera::Camera(std::shared_ptr<DeviceState> state)
    : Object(Kind::RemotePort), state_(std::move(state)), epoch_(std::chrono::steady_clock::now()) {
  const DeviceConfig& cfg = state_->cfg;
  identity_ = {cfg.id, cfg.vendor, cfg.model, cfg.tl_type, "RemoteDevice", "Device", cfg.version};
  regs_.map(0, kRegisterEnd, true);
  regs_.set_string(kVendor, 32, cfg.vendor);
  regs_.set_string(kModel, 32, cfg.model);
  regs_.set_string(kVersion, 32, cfg.version);
  regs_.set_string(kSerial, 32, cfg.serial);
  {
    // The user name lives in the shared DeviceState, where after_write stores a new one, so it is
    // read under the world mutex. The block ends the lock before the rest of the set-up.
    std::lock_guard lock(Library::get().world_mutex);
    regs_.set_string(kUserID, 32, state_->user_name);
    regs_.set_string(kFirmware, 32, state_->firmware);
  }
  // Bit i of the mask stands for kPixelFormats[i]. An empty list in the configuration offers every
  // format.
  for (size_t i = 0; i < std::size(kPixelFormats); ++i) {
    const bool offered = cfg.pixel_formats.empty() ||
                         std::find(cfg.pixel_formats.begin(), cfg.pixel_formats.end(), kPixelFormats[i].name) !=
                             cfg.pixel_formats.end();
    if (offered) offered_mask_ |= 1u << i;
  }
  const PixelFormat* pf = find_pixel_format(cfg.pixel_format);
  if (!pf) fail(GenTL::GC_ERR_INVALID_PARAMETER, "Unknown pixel format '" + cfg.pixel_format + "'");
  // The configured format is offered even when the list leaves it out; otherwise a client couldn't
  // write back the value it has just read.
  offered_mask_ |= 1u << pixel_format_index(pf->code);
  regs_.set_u32(kPixelFormatsOffered, offered_mask_);
  regs_.set_u32(kSensorWidth, cfg.sensor_width);
  regs_.set_u32(kSensorHeight, cfg.sensor_height);
  regs_.set_u32(kWidth, cfg.width);
  regs_.set_u32(kHeight, cfg.height);
  regs_.set_u32(kPixelFormat, pf->code);
  regs_.set_u32(kAcquisitionFrameCount, 1);
  // A configured rate of 0 means unpaced: the enable flag is off, while the rate register still
  // holds a usable 30.
  regs_.set_u32(kFrameRateEnable, cfg.frame_rate > 0 ? 1 : 0);
  regs_.set_f64(kFrameRate, cfg.frame_rate > 0 ? cfg.frame_rate : 30.0);
  regs_.set_f64(kExposureTime, 5000.0);
  for (int i = 0; i < 4; ++i) regs_.set_f64(kGain + 8 * i, 0.0);
  regs_.set_u32(kChunkModeActive, cfg.chunks ? 1 : 0);
  for (int i = 0; i < 3; ++i) regs_.set_u32(kChunkEnable + 4 * i, cfg.chunks ? 1 : 0);
  for (uint32_t i = 0; i < 256; ++i) regs_.set_u32(0x1200 + 4 * i, i * 16);
  regs_.set_f32(kTemperature, 38.5f);
  // Comes after the defaults so that saved values replace them. The ranges leave out
  // kTLParamsLocked and the start and stop commands, so neither a lock nor a running acquisition
  // is carried over.
  if (cfg.keep_settings) load_settings(cfg.serial, kSettingsRanges, regs_);
  install_document("virtcam_camera", cfg.camera_urls);
}

uint64_t Camera::payload_locked() const { return settings_locked().payload_size; }

uint64_t Camera::payload_size() const {
  std::lock_guard lock(port_mutex_);
  return payload_locked();
}

// The caller holds port_mutex_, so that the values belong together, for example a width with its
// matching payload size.
FrameSettings Camera::settings_locked() const {
  FrameSettings s;
  s.width = regs_.u32(kWidth);
  s.height = regs_.u32(kHeight);
  s.offset_x = regs_.u32(kOffsetX);
  s.offset_y = regs_.u32(kOffsetY);
  s.pixel_format = regs_.u32(kPixelFormat);
  const PixelFormat* pf = find_pixel_format(s.pixel_format);
  s.bits = pf ? pf->bits : 8;
  s.x_padding = state_->cfg.x_padding;
  // check_write puts no limit on kTestPattern, so larger values are clamped to 2 here before the
  // cast.
  s.pattern = static_cast<Pattern>(std::min<uint32_t>(regs_.u32(kTestPattern), 2));
  s.chunk_mode = regs_.u32(kChunkModeActive) != 0;
  // With chunk mode off all three flags read false, so the payload sum below needs no separate
  // test for the mode.
  for (int i = 0; i < 3; ++i) s.chunk_enable[i] = s.chunk_mode && regs_.u32(kChunkEnable + 4 * i) != 0;
  s.exposure_us = regs_.f64(kExposureTime);
  s.frame_rate = regs_.u32(kFrameRateEnable) ? regs_.f64(kFrameRate) : 0.0;
  s.trigger_mode = regs_.u32(kTriggerMode) != 0;
  s.exposure_end_event = regs_.u32(kEventNotification) != 0;
  // With 320-byte lines, no padding and 240 lines the image takes 76800 bytes; two enabled chunks
  // add 16 each and make the payload 76832.
  s.image_bytes = (line_bytes(s.width, s.bits) + s.x_padding) * s.height;
  s.payload_size = s.image_bytes;
  for (bool e : s.chunk_enable)
    if (e) s.payload_size += kChunkBytes;
  return s;
}

FrameSettings Camera::settings() const {
  std::lock_guard lock(port_mutex_);
  // Decodes the registers again only when their version has moved. The cached version starts at
  // the largest uint64_t, so that the first call fills the cache.
  if (settings_version_ != regs_.version()) {
    settings_cache_ = settings_locked();
    settings_version_ = regs_.version();
  }
  return settings_cache_;
}

uint64_t Camera::timestamp_ns() const {
  // The lock keeps epoch_ steady, since a write to kTimestampReset replaces it.
  std::lock_guard lock(port_mutex_);
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - epoch_).count());
}

// Uses up one pending software trigger, if there is one. A failed exchange reloads n, so the loop
// tries again with the current count and never takes it below zero.
bool Camera::take_trigger() {
  int64_t n = triggers_.load(std::memory_order_acquire);
  while (n > 0)
    if (triggers_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) return true;
  return false;
}

// frames_left_ is negative for a continuous acquisition, 0 when the count is used up, and
// otherwise the frames still to claim. With a count of 2, two claims take it to 1 and then 0, and
// a third returns false. A continuous claim leaves counted false: giving such a frame back would
// raise -1 to 0 and end the stream of frames.
bool Camera::claim_frame(bool& counted) {
  counted = false;
  int64_t n = frames_left_.load(std::memory_order_acquire);
  while (n != 0) {
    if (n < 0) return true;  // continuous
    if (frames_left_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) return counted = true;
  }
  return false;
}

void Camera::frame_done() {
  bool stopped = false;
  {
    std::lock_guard lock(port_mutex_);
    if (regs_.u32(kExposureAuto) == 1) regs_.set_u32(kExposureAuto, 0);  // Once: settles and switches off
    // The acquiring() test keeps a frame that finishes after a stop from announcing that stop
    // again.
    if (frames_left_.load(std::memory_order_acquire) == 0 && acquiring()) {
      acquiring_.store(false, std::memory_order_release);
      stopped = true;
    }
  }
  // Called outside the lock, so that the callback may use methods that take port_mutex_, such as
  // settings().
  if (stopped && on_change) on_change();
}

void Camera::check_port_access() {
  if (lost()) fail(GenTL::GC_ERR_IO, "Device has been lost");
}

void Camera::before_read(uint64_t address, size_t size) {
  // The payload size is worked out when it is read, so no write to size, format or chunk registers
  // has to keep it up to date.
  if (overlaps(address, size, kPayloadSize)) regs_.set_u32(kPayloadSize, static_cast<uint32_t>(payload_locked()));
  if (overlaps(address, size, kTemperature)) {
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch_).count();
    // Swings between 37.0 and 40.0 with a period of about 63 seconds.
    regs_.set_f32(kTemperature, static_cast<float>(38.5 + 1.5 * std::sin(t / 10.0)));
  }
}

void Camera::check_write(uint64_t address, const uint8_t* data, size_t size) {
  const auto value = [&] {
    uint32_t v = 0;
    std::memcpy(&v, data, std::min<size_t>(size, 4));
    return v;
  };
  // Read-only registers.
  if (overlaps(address, size, kVendor, 0x80) || overlaps(address, size, kFirmware, 0x20) ||
      overlaps(address, size, kSensorWidth, 8) || overlaps(address, size, kPayloadSize) ||
      overlaps(address, size, kTimestampLatchValue, 8) || overlaps(address, size, kTemperature) ||
      overlaps(address, size, kPixelFormatsOffered))
    fail(GenTL::GC_ERR_ACCESS_DENIED, "Register is read-only");
  if (overlaps(address, size, kDeviceReset)) fail(GenTL::GC_ERR_ACCESS_DENIED, "DeviceReset is not implemented");

  // The 0x14 bytes from kWidth cover width, height, both offsets and the pixel format.
  // kTLParamsLocked lies outside these ranges, so it can still be cleared while it locks them.
  const bool image_format = overlaps(address, size, kWidth, 0x14) || overlaps(address, size, kReverse) ||
                            overlaps(address, size, kAcquisitionMode) || overlaps(address, size, kAcquisitionFrameCount) ||
                            overlaps(address, size, kChunkModeActive) || overlaps(address, size, kChunkEnable, 12);
  if (image_format) {
    if (regs_.u32(kTLParamsLocked) != 0) fail(GenTL::GC_ERR_ACCESS_DENIED, "Locked while TLParamsLocked is set");
    if (acquiring()) fail(GenTL::GC_ERR_ACCESS_DENIED, "Locked while the camera acquires");
  }
  // The switch below matches exact addresses, so a wider write that starts at one image register
  // and runs into the next would miss the second one's check. Other registers may take other
  // sizes, such as the 8-byte exposure time.
  if (size != 4) {
    if (image_format) fail(GenTL::GC_ERR_INVALID_PARAMETER, "Image format registers take 4 bytes");
    return;
  }
  const uint32_t v = value();
  const uint32_t sw = regs_.u32(kSensorWidth), sh = regs_.u32(kSensorHeight);
  switch (address) {
    case kWidth:
      // Checked against the offset in force now: on a sensor 640 wide with an offset of 64, 576
      // passes and 584 doesn't. To widen the image further, lower the offset first.
      if (v < 16 || v % 8 || v + regs_.u32(kOffsetX) > sw) fail(GenTL::GC_ERR_INVALID_PARAMETER, "Width out of range");
      break;
    case kHeight:
      if (v < 2 || v % 2 || v + regs_.u32(kOffsetY) > sh) fail(GenTL::GC_ERR_INVALID_PARAMETER, "Height out of range");
      break;
    case kOffsetX:
      if (v % 8 || v + regs_.u32(kWidth) > sw) fail(GenTL::GC_ERR_INVALID_PARAMETER, "OffsetX out of range");
      break;
    case kOffsetY:
      if (v % 2 || v + regs_.u32(kHeight) > sh) fail(GenTL::GC_ERR_INVALID_PARAMETER, "OffsetY out of range");
      break;
    case kPixelFormat: {
      const int i = pixel_format_index(v);
      // The index must be tested first, as shifting by a negative count is undefined.
      if (i < 0 || !(offered_mask_ & (1u << i))) fail(GenTL::GC_ERR_INVALID_PARAMETER, "Pixel format not offered");
      break;
    }
    case kTLParamsLocked:
      if (v > 1) fail(GenTL::GC_ERR_INVALID_PARAMETER, "TLParamsLocked takes 0 or 1");
      break;
    case kAcquisitionMode:
    case kExposureAuto:
      if (v > 2) fail(GenTL::GC_ERR_INVALID_PARAMETER, "No such mode");
      break;
    case kGainSelector:
      if (v > 3) fail(GenTL::GC_ERR_INVALID_PARAMETER, "No such gain");
      break;
    case kTriggerSelector:
      if (v > 1) fail(GenTL::GC_ERR_INVALID_PARAMETER, "No such trigger");
      break;
    case kChunkSelector:
      if (v > 2) fail(GenTL::GC_ERR_INVALID_PARAMETER, "No such chunk");
      break;
    case kEventSelector:
      if (v > 0) fail(GenTL::GC_ERR_INVALID_PARAMETER, "No such event");
      break;
    case kLUTIndex:
      if (v > 255) fail(GenTL::GC_ERR_INVALID_PARAMETER, "LUT index out of range");
      break;
    default:
      break;
  }
}

// Carries out commands once their value is in the registers. Each command register is set back to
// 0, so a client that reads it sees the command as done.
void Camera::after_write(uint64_t address, size_t size) {
  const auto hit = [&](uint64_t reg) { return overlaps(address, size, reg); };
  if (hit(kAcquisitionStart)) {
    regs_.set_u32(kAcquisitionStart, 0);
    const uint32_t mode = regs_.u32(kAcquisitionMode);
    // Mode 1 takes one frame, mode 2 the frame count but at least one, and mode 0 runs without end
    // as -1. The count is stored before acquiring_, so a thread that sees the acquisition running
    // also sees its count.
    frames_left_.store(mode == 1 ? 1 : mode == 2 ? std::max<uint32_t>(1, regs_.u32(kAcquisitionFrameCount)) : -1);
    acquiring_.store(true, std::memory_order_release);
    // Only marks the change; after_unlock makes the call.
    changed_ = true;
  }
  if (hit(kAcquisitionStop)) {
    regs_.set_u32(kAcquisitionStop, 0);
    acquiring_.store(false, std::memory_order_release);
    changed_ = true;
  }
  if (hit(kTriggerSoftware)) {
    regs_.set_u32(kTriggerSoftware, 0);
    // A software trigger counts only while the camera acquires with trigger mode on and source 0.
    // In other cases the command is cleared and has no further effect.
    if (acquiring() && regs_.u32(kTriggerMode) != 0 && regs_.u32(kTriggerSource) == 0) {
      triggers_.fetch_add(1, std::memory_order_acq_rel);
      changed_ = true;
    }
  }
  if (hit(kTriggerMode)) changed_ = true;
  // Stands before the reset, so one write that covers both registers latches the old time and then
  // restarts the clock.
  if (hit(kTimestampLatch)) {
    regs_.set_u32(kTimestampLatch, 0);
    regs_.set_u64(kTimestampLatchValue,
                  static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::steady_clock::now() - epoch_)
                                            .count()));
  }
  if (hit(kTimestampReset)) {
    regs_.set_u32(kTimestampReset, 0);
    // Also restarts the temperature curve, which runs on the same epoch. A value latched earlier
    // stays as it is.
    epoch_ = std::chrono::steady_clock::now();
  }
  if (overlaps(address, size, kUserID, 32)) {
    std::lock_guard lock(Library::get().world_mutex);
    // Kept in the DeviceState rather than only in the registers, so that a Camera built later on
    // the same state starts with this name.
    state_->user_name = regs_.string_at(kUserID, 32);
  }
  if (state_->cfg.keep_settings) {
    // One hit is enough, because save_settings is handed all the ranges at once; without the
    // break, a write that spans two of them would save twice.
    for (const auto& [base, bytes] : kSettingsRanges) {
      if (overlaps(address, size, base, bytes)) {
        save_settings(state_->cfg.serial, kSettingsRanges, regs_);
        break;
      }
    }
  }
}

void Camera::after_unlock() {
  // Tests and clears the flag in one step, so several changes since the last call lead to one
  // on_change, and one marked afterwards is kept for the next.
  if (changed_.exchange(false) && on_change) on_change();
}

}  // namespace virtcam
