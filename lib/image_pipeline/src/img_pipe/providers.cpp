#include <algorithm>
#include <mutex>

#include "img_pipe/transform_provider.h"

namespace img_pipe {
namespace {

std::mutex builders_mutex;
std::vector<provider_builder>& builders() {
  static std::vector<provider_builder> list;
  return list;
}

bool admits(const transform_provider& provider, img::simd_level allowed) {
  return (provider.required_mask & ~allowed) == 0;
}

}  // namespace

void register_provider_builder(provider_builder builder) {
  if (builder == nullptr) return;
  std::lock_guard lock(builders_mutex);
  auto& list = builders();
  if (std::find(list.begin(), list.end(), builder) == list.end()) list.push_back(builder);
}

void unregister_provider_builder(provider_builder builder) {
  std::lock_guard lock(builders_mutex);
  auto& list = builders();
  list.erase(std::remove(list.begin(), list.end(), builder), list.end());
}

std::vector<transform_provider> build_provider_list(img::simd_level allowed_mask) {
  return build_provider_list(allowed_mask, img::get_simd_level());
}

std::vector<transform_provider> build_provider_list(img::simd_level allowed_mask, img::simd_level detected) {
  std::vector<transform_provider> list;
  {
    std::vector<transform_provider> offered;
    std::lock_guard lock(builders_mutex);
    for (provider_builder b : builders()) b(allowed_mask, offered);
    for (const auto& p : offered) {
      if (admits(p, allowed_mask)) list.push_back(p);
    }
  }
  // A level enters only when the processor has it: an SSE4.1 kernel on a
  // processor without SSE4.1 would fault.
  if ((detected & img::simd_avx2) && admits(avx2_provider(), allowed_mask)) list.push_back(avx2_provider());
  if ((detected & img::simd_sse41) && admits(sse41_provider(), allowed_mask)) list.push_back(sse41_provider());
  if (admits(plain_provider(), allowed_mask)) list.push_back(plain_provider());
  return list;
}

std::vector<img::simd_level> provider_levels(img::simd_level mask) {
  std::vector<img::simd_level> levels;
  for (const auto& p : build_provider_list(mask)) levels.push_back(p.required_mask);
  return levels;
}

std::vector<img::simd_level> provider_levels_detected() { return provider_levels(img::get_simd_level()); }

}  // namespace img_pipe
