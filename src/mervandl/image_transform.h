// The image-pipeline services that copying and saving image buffers use:
// which conversions exist, and one-off conversions on a fresh transform state.
#pragma once

#include <vector>

#include "img/img_descriptor.h"

namespace ovk::impl {

// Destination types the pipeline lists for a source type (hidden pipes left out).
std::vector<img::fourcc_type> transform_targets(img::fourcc_type source);

enum class transform_outcome {
    done,
    setup_failed,     // no pipe for the pair
    transform_failed, // the pipe did not run (an image does not fit its memory)
    not_at_this_size, // the pair has a pipe, but no kernel converts images of this size
};

// Converts the whole of src into dst on a transform state made for this call
// (processor-count threads on the shared worker pool). With reset_history the
// automatic tone-mapping history starts afresh, as one-off conversions want.
transform_outcome transform_image(const img::img_descriptor& dst, const img::img_descriptor& src, bool reset_history);

} // namespace ovk::impl
