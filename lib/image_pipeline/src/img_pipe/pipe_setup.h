#pragma once

// Pipe set-up functions: each describes the pipe of one family of pairs (its
// run operation, capability flags and the scratch bytes one image may take).
// They read nothing but the two image types and allocate nothing.

#include "img/img_type_info.h"
#include "img_pipe/transform_state.h"

namespace img_pipe {

#define OVK_PIPE_SETUP(name) \
  void setup_##name(transform_pipe_desc& out, const img::img_format& dst, const img::img_format& src);
#define OVK_INPLACE_SETUP(name) void setup_##name(transform_pipe_desc& out, const img::img_format& image);

OVK_PIPE_SETUP(transform_Mono8or16_to_Mono8or16)
OVK_PIPE_SETUP(transform_MONO8_to_BGRx)
OVK_PIPE_SETUP(transform_MonoXX_to_Mono8or16)
OVK_PIPE_SETUP(transform_MonoXX_to_BGRA32)
OVK_PIPE_SETUP(transform_MONO8_to_YUV411_planar)
OVK_PIPE_SETUP(transform_MONOXX_to_YUV411_planar)
OVK_PIPE_SETUP(transform_by8_to_raw8)
OVK_PIPE_SETUP(transform_by16_to_raw16)
OVK_PIPE_SETUP(transform_by1x_to_raw16)
OVK_PIPE_SETUP(transform_by1x_to_bayer)
OVK_PIPE_SETUP(transform_bayer8_to_bgr)
OVK_PIPE_SETUP(transform_by10or12or16_to_bgra64)
OVK_PIPE_SETUP(transform_by10or12or16_to_bgra32)
OVK_PIPE_SETUP(transform_pwl_bayer_to_x)
OVK_PIPE_SETUP(transform_pwl_to_float_image)
OVK_PIPE_SETUP(transform_yuv_to_yuv_via_yuv8p)
OVK_PIPE_SETUP(transform_yuv_to_bgr)
OVK_PIPE_SETUP(transform_yuv_packed_to_yuv_planar)
OVK_PIPE_SETUP(transform_bgra64_to_bgrXX)
OVK_PIPE_SETUP(transform_BGRXX_and_YUV_to_MONO8)
OVK_PIPE_SETUP(transform_Bayer8_to_MONO8)
OVK_PIPE_SETUP(transform_BayerXX_to_MONO8)
OVK_PIPE_SETUP(transform_BayerXX_to_MONO16)
OVK_PIPE_SETUP(transform_bgr_to_bgr)
OVK_PIPE_SETUP(transform_polarization_img_to_XX)

OVK_INPLACE_SETUP(transform_unary_by8)
OVK_INPLACE_SETUP(transform_unary_by16)
OVK_INPLACE_SETUP(transform_unary_mono8or16)
OVK_INPLACE_SETUP(transform_unary_MonoXX)
OVK_INPLACE_SETUP(transform_unary_yuv)

#undef OVK_PIPE_SETUP
#undef OVK_INPLACE_SETUP

// Bytes the arena hands out for an image of the type and size: its data size
// rounded up to the arena's 32-byte grain, so that the sum of a pipe's images
// always fits its reservation.
uint64_t scratch_image_bytes(img::fourcc_type fourcc, int32_t width, int32_t height);

}  // namespace img_pipe
