#include "mervandl/image_transform.h"

#include "img_pipe/pipe_table.h"
#include "img_pipe/transform_state.h"

namespace ovk::impl {

std::vector<img::fourcc_type> transform_targets(img::fourcc_type source)
{
    return img_pipe::enum_transform_targets(source);
}

transform_outcome transform_image(const img::img_descriptor& dst, const img::img_descriptor& src, bool reset_history)
{
    // An all-zero creation record: processor-count threads on the shared pool.
    img_pipe::transform_state_ptr state = img_pipe::make_transform_state(img_pipe::transform_state_params{});
    if (!state)
        return transform_outcome::setup_failed;
    // Both descriptors carry the computed size of their image type.
    const img::img_format dst_fmt = img::to_format(dst);
    const img::img_format src_fmt = img::to_format(src);
    const bool ready = reset_history ? img_pipe::setup_transform_pipe_reset(state, dst_fmt, src_fmt)
                                     : img_pipe::setup_transform_pipe(state, dst_fmt, src_fmt);
    if (!ready)
        return transform_outcome::setup_failed;
    if (!img::covers_image(dst) || !img::covers_image(src))
        return transform_outcome::transform_failed;
    // The pipe exists; it writes nothing when the size is below what its kernels take.
    if (!img_pipe::transform_pipe2(state, dst, src, img_pipe::transform_options{}))
        return transform_outcome::not_at_this_size;
    return transform_outcome::done;
}

} // namespace ovk::impl
