#pragma once

// The run operations of the pipes. Each is named after the profiler scope it
// opens; the pipe set-up functions point a pipe description at one of them.

#include "img/img_descriptor.h"
#include "img_pipe/transform_state.h"

namespace img_pipe::ops {

#define OVK_PIPE_OP(name)                                                                                 \
  bool name(transform_state& state, const img::img_descriptor& dst, const img::img_descriptor& src, \
            const pipe_params* params, pipe_feedback* feedback);
#define OVK_INPLACE_OP(name) \
  bool name(transform_state& state, const img::img_descriptor& image, const pipe_params* params, pipe_feedback* feedback);

// Mono, YUV and RGB.
OVK_PIPE_OP(transform_bgr_to_bgr)
OVK_PIPE_OP(transform_bgra64_to_bgrXX)
OVK_PIPE_OP(transform_BGRXX_and_YUV_to_MONO8)
OVK_PIPE_OP(transform_yuv_to_bgr)
OVK_PIPE_OP(transform_yuv_packed_to_yuv_planar)
OVK_PIPE_OP(transform_Mono8or16_to_Mono8or16)
OVK_PIPE_OP(transform_MONO8_to_BGRx)
OVK_PIPE_OP(transform_MonoXX_to_BGRA32)
OVK_PIPE_OP(transform_MonoXX_to_Mono8or16)
OVK_PIPE_OP(transform_MONO8_to_YUV411_planar)
OVK_PIPE_OP(transform_MONOXX_to_YUV411_planar)
OVK_PIPE_OP(transform_yuv_to_yuv_via_yuv8p)
OVK_INPLACE_OP(transform_unary_mono8or16)
OVK_INPLACE_OP(transform_unary_MonoXX)
OVK_INPLACE_OP(transform_unary_yuv)

// Bayer, packed raw and PWL.
OVK_PIPE_OP(transform_by8_to_raw8)
OVK_PIPE_OP(transform_by16_to_raw16)
OVK_PIPE_OP(transform_by1x_to_raw16)
OVK_PIPE_OP(transform_by1x_to_bayer)
OVK_PIPE_OP(transform_Bayer8_to_MONO8)
OVK_PIPE_OP(transform_BayerXX_to_MONO8)
OVK_PIPE_OP(transform_BayerXX_to_MONO16)
OVK_PIPE_OP(transform_bayer8_to_bgr)
OVK_PIPE_OP(transform_by10or12or16_to_bgra32)
OVK_PIPE_OP(transform_by10or12or16_to_bgra64)
OVK_PIPE_OP(transform_pwl_to_float_image)
OVK_PIPE_OP(transform_pwl_bayer_to_x)
OVK_INPLACE_OP(transform_unary_by8)
OVK_INPLACE_OP(transform_unary_by16)

// Polarization.
OVK_PIPE_OP(transform_polarization_img_to_XX)

#undef OVK_PIPE_OP
#undef OVK_INPLACE_OP

// Converts the "YU8p" image into the destination after the YUV adjustments.
void transform_YUV8p_to_YUVXX_helper(transform_state& state, const img::img_descriptor& dst,
                                     const img::img_descriptor& yuv8p, const pipe_params& params,
                                     pipe_feedback* feedback);
// The core of every Bayer to colour pipe (8-bit Bayer source); false when
// its last step found no kernel (the destination is then as it was).
bool transform_bayer8_to_bgr_helper(transform_state& state, const img::img_descriptor& dst,
                                    const img::img_descriptor& src, const pipe_params& params,
                                    pipe_feedback* feedback, bool wb_done, bool tonemap_done);

}  // namespace img_pipe::ops
