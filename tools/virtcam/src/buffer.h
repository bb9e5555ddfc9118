// One announced buffer of a data stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "gentl/gentl_api.h"
#include "object.h"

namespace virtcam {

class DataStream;

enum class BufferState : int { Announced, Queued, Filling, Output, Delivered };

// What the producer knows about the last fill of a buffer.
struct FillInfo {
  bool new_data = false;
  bool incomplete = false;
  bool larger_than_buffer = false;
  bool image_present = false;
  uint64_t frame_id = 0;
  uint64_t timestamp_ns = 0;
  uint64_t timestamp_ticks = 0;
  size_t size_filled = 0;
  size_t data_size = 0;
  size_t width = 0;
  size_t height = 0;
  size_t delivered_height = 0;
  size_t x_offset = 0;
  size_t y_offset = 0;
  size_t x_padding = 0;
  uint64_t pixel_format = 0;
  uint64_t chunk_layout_id = 0;
  size_t chunk_payload = 0;
  std::vector<GenTL::S_SINGLE_CHUNK_DATA> chunks;
};

class Buffer : public Object {
 public:
  Buffer(const DataStream* stream, uint8_t* base, size_t size, void* user, std::unique_ptr<uint8_t[]> storage)
      : Object(Kind::Buffer), stream(stream), base(base), size(size), user(user), storage(std::move(storage)) {}

  const DataStream* const stream;
  uint8_t* const base;
  const size_t size;
  void* const user;
  std::unique_ptr<uint8_t[]> storage;  // set when the producer allocated the memory

  std::atomic<BufferState> state{BufferState::Announced};
  FillInfo info;  // guarded by the stream's lock
};

}  // namespace virtcam
