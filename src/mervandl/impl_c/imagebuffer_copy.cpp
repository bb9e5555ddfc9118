// ovk_imagebuffer_copy: pixels (copied or converted), metadata and chunk data.
#include <new>

#include <fmt/format.h>

#include "img/image_copy.h"
#include "mervandl/image_buffer.h"
#include "mervandl/image_buffer_desc.h"
#include "mervandl/image_transform.h"
#include "mervandl/image_type.h"
#include "mervandl/impl_c/imagebuffer_errors.h"
#include "mervandl/last_error.h"
#include "ovkcore.h"

using ovk::c_interface::OVK_IMAGE_BUFFER;
using namespace ovk::impl;

namespace {

// Converts src into dst through the image pipeline.
InternalError do_buffer_transform(const ImageBuffer& source, ImageBuffer& destination)
{
    // Both descriptors refer to the buffers' own memory, so the pipeline reads and writes in place
    // and no intermediate image is made here.
    const img::img_descriptor src = make_img_descriptor(source, true);
    const img::img_descriptor dst = make_img_descriptor(destination, false);
    auto unable = [&](const char* why) {
        return make_error(8,
                          fmt::format("Unable to transform from {} to {} ({})", source.image_type().toString(),
                                      destination.image_type().toString(), why),
                          log_level_error);
    };
    // Type 0 marks a format the pipeline has no code for. It is caught before the transform so the
    // error can say which side is at fault.
    if (src.type == 0)
        return unable("source format not supported");
    if (dst.type == 0)
        return unable("destination format not supported");
    switch (transform_image(dst, src, false)) {
    case transform_outcome::done: return make_success();
    case transform_outcome::setup_failed: return unable("setup_transform_pipe");
    case transform_outcome::transform_failed: return unable("transform_pipe2");
    // Here the format pair is known but the dimensions are not accepted. The message gives the
    // size once, from the source, because ovk_imagebuffer_copy has already required both sizes to
    // match.
    case transform_outcome::not_at_this_size:
        return make_error(8,
                          fmt::format("Conversion from {} to {} is not supported at {} x {}",
                                      image_type_text({source.image_type().pixel_format, 0, 0}),
                                      image_type_text({destination.image_type().pixel_format, 0, 0}),
                                      source.image_type().width, source.image_type().height),
                          log_level_error);
    }
    // Reached only for an outcome outside the listed cases; it keeps the function from ending
    // without a result.
    return unable("transform_pipe2");
}

// Picks one of three ways: a listed conversion goes through the pipeline, an identical layout is
// copied directly, and anything else is an error with code 8. The conversion list is consulted
// first, so a listed pair uses the pipeline even if both formats are equal, and a pipeline failure
// is returned without trying the plain copy.
InternalError copy_pixels(const ImageBuffer& source, ImageBuffer& destination)
{
    // The pipeline describes images with 32-bit sizes.
    if (InternalError e = check_image_type_size(source.image_type()); e.is_error())
        return e;
    if (InternalError e = check_image_type_size(destination.image_type()); e.is_error())
        return e;
    const img::img_format src_fmt = image_format_of(source.image_type());
    const img::img_format dst_fmt = image_format_of(destination.image_type());

    bool listed = false;
    // A source without a code has no targets to look up. The test for a nonzero target keeps a
    // zero entry in the list from matching a destination that also has no code.
    if (src_fmt.fourcc != 0)
        for (img::fourcc_type target : transform_targets(src_fmt.fourcc))
            listed = listed || (target == dst_fmt.fourcc && target != 0);
    if (listed)
        return do_buffer_transform(source, destination);

    // A direct copy needs the same format code, dimensions and total byte size, since no pixel is
    // reinterpreted on the way.
    if (src_fmt.fourcc == dst_fmt.fourcc && src_fmt.width == dst_fmt.width && src_fmt.height == dst_fmt.height &&
        src_fmt.size == dst_fmt.size) {
        const img::img_descriptor dst = make_img_descriptor(destination, false);
        const img::img_descriptor src = make_img_descriptor(source, true);
        // A buffer that holds fewer bytes than its image is never read or written past its end.
        if (!img::covers_image(src) || !img::covers_image(dst))
            return make_error(8,
                              fmt::format("Unable to copy from {} to {} (buffer too small)",
                                          source.image_type().toString(), destination.image_type().toString()),
                              log_level_error);
        img::copy_image(dst, src);
        return make_success();
    }
    return make_error(8,
                      fmt::format("No transformation available from {} to {}", source.image_type().toString(),
                                  destination.image_type().toString()),
                      log_level_error);
}

} // namespace

namespace ovk::c_interface {

extern "C" {

// Checks everything it can before it writes: arguments, flags, identity, writability, then
// dimensions. After that come pixels, metadata and chunk data, in that order. Metadata has no flag
// and is copied on each run that gets that far, so flags of 3 transfer the metadata alone.
OVK_API bool ovk_imagebuffer_copy(const OVK_IMAGE_BUFFER* source, OVK_IMAGE_BUFFER* destination, unsigned flags)
{
    try {
        constexpr unsigned skip_image = 1;
        constexpr unsigned skip_chunks = 2;
        if (!source)
            return fail_param("source == NULL");
        if (!destination)
            return fail_param("destination == NULL");
        // Only bits 0 and 1 are defined. A value of 5 is 4 plus skip_image, and the extra 4 makes
        // the whole call fail instead of being ignored.
        if (flags & ~(skip_image | skip_chunks))
            return set_last_error(7, fmt::format("flags contains unexpected bits: {:#x}", flags),
                                  std::source_location::current(), log_level_error);

        // The inner buffers are compared below, not the handles, so two handles that share one
        // buffer count as the same buffer.
        const ImageBuffer& src = *source->buffer;
        ImageBuffer& dst = *destination->buffer;
        // Copying a buffer onto itself changes nothing; going on would clear the
        // chunk records before reading them.
        if (&src == &dst) {
            // This exit comes before the writability check, so copying a read-only buffer onto
            // itself succeeds.
            clear_last_error();
            return true;
        }
        if (!dst.is_writable())
            return set_last_error(3, "The destination buffer is not writable", std::source_location::current(),
                                  log_level_error);

        const ovk::ImageType& st = src.image_type();
        const ovk::ImageType& dt = dst.image_type();
        // Width and height must match even when the image is skipped, because these checks do not
        // look at the flags.
        if (st.width != dt.width)
            return set_last_error(8, fmt::format("Source width {} differs from destination width {}", st.width, dt.width),
                                  std::source_location::current(), log_level_error);
        if (st.height != dt.height)
            return set_last_error(
                8, fmt::format("Source height {} differs from destination height {}", st.height, dt.height),
                std::source_location::current(), log_level_error);

        // A failed pixel copy returns here, before the destination's metadata and chunk data are
        // touched, so those still describe its earlier content.
        if (!(flags & skip_image))
            if (InternalError err = copy_pixels(src, dst); err.is_error())
                return set_last_error_from(err, std::source_location::current());

        dst.copy_metadata_from(src);
        if (!(flags & skip_chunks))
            dst.copy_chunk_data_from(src);
        clear_last_error();
        return true;
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
}

} // extern "C"

} // namespace ovk::c_interface
