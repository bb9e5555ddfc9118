/*
 * Places test images in private mappings and detects accesses that stray from their rows. The
 * guarded_image constructor fixes pitch and span, maps the memory, closes the outer pages, writes
 * the canaries and finally zeroes the rows. Filling and copying go through row(), which hides the
 * sign of the pitch, while canaries_intact and checksum walk the raw bytes between the guard
 * pages. guarded_planes joins one such image per plane in a single descriptor, whose pointers are
 * valid as long as the object lives.
 */
#include "guarded_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <stdexcept>

#include "img/img_type_info.h"

namespace ovk_test {

std::string image_layout::name() const {
  std::string n = negative_pitch ? "neg" : "pos";
  n += aligned ? "_aligned" : "";
  n += "_pad" + std::to_string(padding);
  n += guard_before ? "_guardlow" : "_guardhigh";
  return n;
}

std::vector<image_layout> standard_layouts() {
  // The order matters to run_cross_level: the first layout gives the pixels that the others must
  // match, and source i is paired with destination i + 3, modulo the count.
  return {
      {0, false, false, false},  // tight rows, reads past the end fault
      {0, false, true, false},   // tight rows, reads before the start fault
      {13, false, false, false}, // odd padding
      {64, false, false, false}, // padded
      {0, true, false, false},   // bottom-up
      {7, true, true, false},    // bottom-up, padded, reads below the last row fault
      {0, false, false, true},   // aligned rows
  };
}

namespace {
size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
}  // namespace

guarded_image::guarded_image(img::fourcc_type fourcc, int32_t width, int32_t height, int32_t row_bytes,
                             image_layout layout)
    : row_bytes_(row_bytes) {
  int32_t pitch = row_bytes + layout.padding;
  if (layout.aligned) pitch = (pitch + 63) / 64 * 64;
  abs_pitch_ = pitch;
  // The last row's padding is left out so that the row can end right at the guard page: 3 rows of
  // 40 bytes with 13 of padding span 2 x 53 + 40 = 146 bytes.
  const size_t span = height > 0 ? static_cast<size_t>(height - 1) * pitch + row_bytes : 0;
  const size_t page = page_size();
  const size_t slack = 192;  // canary bytes on the side without an exact guard
  usable_size_ = (span + slack + 64 + page - 1) / page * page;
  map_size_ = usable_size_ + 2 * page;
  void* m = mmap(nullptr, map_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::runtime_error("mmap failed");
  map_ = static_cast<uint8_t*>(m);
  usable_ = map_ + page;
  mprotect(map_, page, PROT_NONE);
  mprotect(usable_ + usable_size_, page, PROT_NONE);

  // Rounding the offset down to 64 aligns the start but lets the rows end short of the guard: for
  // a span of 168 in 4096 usable bytes, 3928 becomes 3904 and 24 canary bytes follow the last row.
  if (layout.aligned) lowest_ = usable_ + (layout.guard_before ? 0 : (usable_size_ - span) / 64 * 64);
  else lowest_ = layout.guard_before ? usable_ : usable_ + (usable_size_ - span);
  // Covers the rows as well, which the closing fill(0) overwrites. Neighbouring canary values
  // differ, so a run of one constant cannot match them all.
  for (size_t i = 0; i < usable_size_; ++i) usable_[i] = canary(i);

  desc_.type = fourcc;
  desc_.width = width;
  desc_.height = height;
  desc_.size = static_cast<int32_t>(span);
  desc_.flags = 0;
  if (layout.negative_pitch) {
    // With 3 rows and a pitch of 53, row 0 starts at lowest_ + 106 and the negative pitch leads
    // down to row 2 at lowest_.
    desc_.planes[0].data = lowest_ + (height > 0 ? static_cast<size_t>(height - 1) * pitch : 0);
    desc_.planes[0].pitch = -pitch;
  } else {
    desc_.planes[0].data = lowest_;
    desc_.planes[0].pitch = pitch;
  }
  fill(0);
}

guarded_image::~guarded_image() {
  if (map_) munmap(map_, map_size_);
}

bool guarded_image::in_row(size_t offset) const {
  const auto lo = static_cast<size_t>(lowest_ - usable_);
  if (offset < lo) return false;
  const size_t rel = offset - lo;
  const size_t r = rel / static_cast<size_t>(abs_pitch_);
  // In rows of 40 bytes at a pitch of 53, relative offset 40 is padding and 53 is the first byte
  // of the second row.
  return r < static_cast<size_t>(desc_.height) && rel % abs_pitch_ < static_cast<size_t>(row_bytes_);
}

void guarded_image::fill_random(uint32_t seed) {
  // Draws run from row 0 downwards and skip padding, so one seed gives the same pixels in every
  // layout.
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < desc_.height; ++y)
    for (int32_t x = 0; x < row_bytes_; ++x) row(y)[x] = static_cast<uint8_t>(rng());
}

void guarded_image::fill(uint8_t value) {
  for (int32_t y = 0; y < desc_.height; ++y) std::memset(row(y), value, static_cast<size_t>(row_bytes_));
}

void guarded_image::set_rows(const std::vector<uint8_t>& packed) {
  if (packed.size() != static_cast<size_t>(row_bytes_) * static_cast<size_t>(desc_.height))
    throw std::invalid_argument("set_rows: size mismatch");
  for (int32_t y = 0; y < desc_.height; ++y)
    std::memcpy(row(y), packed.data() + static_cast<size_t>(y) * row_bytes_, static_cast<size_t>(row_bytes_));
}

std::vector<uint8_t> guarded_image::rows() const {
  std::vector<uint8_t> out(static_cast<size_t>(row_bytes_) * static_cast<size_t>(desc_.height));
  for (int32_t y = 0; y < desc_.height; ++y)
    std::memcpy(out.data() + static_cast<size_t>(y) * row_bytes_, row(y), static_cast<size_t>(row_bytes_));
  return out;
}

bool guarded_image::canaries_intact() const {
  for (size_t i = 0; i < usable_size_; ++i)
    if (!in_row(i) && usable_[i] != canary(i)) return false;
  return true;
}

uint64_t guarded_image::checksum() const {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  // Padding, slack and the position of the rows all count, so compare sums of the same object
  // before and after a call, not sums of different layouts.
  for (size_t i = 0; i < usable_size_; ++i) h = (h ^ usable_[i]) * 1099511628211ull;
  return h;
}

guarded_planes::guarded_planes(img::fourcc_type fourcc, int32_t width, int32_t height, image_layout layout) {
  const img::img_type_info info = img::get_img_type_info(fourcc);
  if (info.plane_count <= 1) {
    planes_.push_back(
        std::make_unique<guarded_image>(fourcc, width, height, img::calc_line_bytes(fourcc, width), layout));
  } else {
    for (int p = 0; p < info.plane_count && p < 4; ++p) {
      const img::img_plane_info& pl = info.planes[p];
      // Line bytes are computed from the full image width, whereas the plane's own size is
      // divided: with both divisors 2, a 40 x 30 image gets a 20 x 15 plane.
      const auto bytes = static_cast<int32_t>(img::calc_plane_line_bytes64(pl, width));
      planes_.push_back(std::make_unique<guarded_image>(pl.fourcc, width / pl.x_divisor, height / pl.y_divisor,
                                                        bytes, layout));
    }
  }
  desc_ = planes_[0]->desc();
  if (planes_.size() > 1) {
    desc_.type = fourcc;
    desc_.width = width;
    desc_.height = height;
    desc_.size = img::calc_data_size(fourcc, width, height);
    for (size_t p = 0; p < planes_.size(); ++p) desc_.planes[p] = planes_[p]->desc().planes[0];
  }
}

guarded_planes::guarded_planes(img::fourcc_type fourcc, int32_t width, int32_t height, int32_t row_bytes,
                               image_layout layout) {
  planes_.push_back(std::make_unique<guarded_image>(fourcc, width, height, row_bytes, layout));
  desc_ = planes_[0]->desc();
}

void guarded_planes::fill_random(uint32_t seed) {
  // Separate seeds give the planes different bytes, so a kernel that mixes up planes shows. Seed 2
  // becomes 2, 7921 and 15840.
  for (size_t p = 0; p < planes_.size(); ++p) planes_[p]->fill_random(seed + static_cast<uint32_t>(p) * 7919u);
}

void guarded_planes::fill(uint8_t value) {
  for (auto& p : planes_) p->fill(value);
}

std::vector<uint8_t> guarded_planes::rows() const {
  std::vector<uint8_t> out;
  for (const auto& p : planes_) {
    const std::vector<uint8_t> r = p->rows();
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

bool guarded_planes::canaries_intact() const {
  for (const auto& p : planes_)
    if (!p->canaries_intact()) return false;
  return true;
}

uint64_t guarded_planes::checksum() const {
  uint64_t h = 0;
  for (const auto& p : planes_) h = h * 31 + p->checksum();
  return h;
}

}  // namespace ovk_test
