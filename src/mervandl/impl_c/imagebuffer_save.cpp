// Saving image buffers as BMP, PNG, JPEG and TIFF files.
//
// Each writer takes only a few layouts; the image is converted into the one
// the file will hold when the buffer's own format is not among them.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>

#include <fmt/format.h>

#include "mervandl/image_buffer.h"
#include "mervandl/image_buffer_desc.h"
#include "mervandl/image_transform.h"
#include "mervandl/image_type.h"
#include "mervandl/imstor/imstor.h"
#include "mervandl/impl_c/imagebuffer_errors.h"
#include "mervandl/last_error.h"
#include "mervandl/util/file_util.h"
#include "ovkcore.h"

using ovk::c_interface::OVK_IMAGE_BUFFER;
using namespace ovk::impl;

namespace {

namespace pf = ovk::pixel_format;

// Writes an image buffer to disk as one of four file kinds. Each public function supplies a format
// rule, a Bayer option and a writer to save_c, which checks arguments and reports errors around
// save_internal. That function has the image prepared, either as a view of the buffer or as a
// converted copy, and only then opens a replacement file, runs the writer and commits. The rules
// map any pixel format to one the file can hold, and a conversion happens only when the two
// differ.
constexpr uint32_t bits_of(OVK_PIXEL_FORMAT format) noexcept
{
    return pixel_format_bits(format);
}

// The monochrome format with the same bit layout as a Bayer format, or 0.
OVK_PIXEL_FORMAT bayer_as_mono(OVK_PIXEL_FORMAT format) noexcept
{
    // Only the label changes and no data is touched: BayerRG12p maps to Mono12p, for example. The
    // 0 for everything else also serves rule_png_tiff as a test for a Bayer format.
    switch (format) {
    case pf::BayerGR8: case pf::BayerRG8: case pf::BayerGB8: case pf::BayerBG8: return pf::Mono8;
    case pf::BayerGR10p: case pf::BayerRG10p: case pf::BayerGB10p: case pf::BayerBG10p: return pf::Mono10p;
    case pf::BayerGR12Packed: case pf::BayerRG12Packed: case pf::BayerGB12Packed: case pf::BayerBG12Packed:
        return pf::Mono12Packed;
    case pf::BayerGR12p: case pf::BayerRG12p: case pf::BayerGB12p: case pf::BayerBG12p: return pf::Mono12p;
    case pf::BayerGR16: case pf::BayerRG16: case pf::BayerGB16: case pf::BayerBG16: return pf::Mono16;
    default: return 0;
    }
}

// These are exactly the formats bayer_as_mono can return, so Bayer data relabelled as monochrome
// is sure to take the monochrome branch of either rule. A format added to one list belongs in the
// other too.
bool is_listed_mono(OVK_PIXEL_FORMAT f) noexcept
{
    return f == pf::Mono8 || f == pf::Mono10p || f == pf::Mono12Packed || f == pf::Mono12p || f == pf::Mono16;
}

// What PNG and TIFF files hold.
OVK_PIXEL_FORMAT rule_png_tiff(OVK_PIXEL_FORMAT f) noexcept
{
    // Deeper formats are widened so that no bits are lost: Mono10p and Mono12p both become Mono16,
    // while Mono8 stays as it is.
    if (is_listed_mono(f))
        return bits_of(f) <= 8 ? pf::Mono8 : pf::Mono16;
    // Bayer data becomes colour, at 16 bits per channel if the raw pixel has more than 8 bits:
    // BayerRG8 gives BGR8 and BayerRG12p gives BGRa16.
    if (bayer_as_mono(f) != 0)
        return bits_of(f) <= 8 ? pf::BGR8 : pf::BGRa16;
    if (f == pf::BGRa8 || f == pf::BGRa16)
        return f;
    return pf::BGR8;
}

// What BMP and JPEG files hold.
OVK_PIXEL_FORMAT rule_bmp_jpeg(OVK_PIXEL_FORMAT f) noexcept
{
    // These files get 8 bits per channel whatever the source depth, so Mono16 is reduced to Mono8
    // and BGRa16 falls through to BGR8.
    if (is_listed_mono(f))
        return pf::Mono8;
    if (f == pf::BGRa8)
        return f;
    return pf::BGR8;
}

using format_rule = OVK_PIXEL_FORMAT (*)(OVK_PIXEL_FORMAT) noexcept;

// The image a writer receives: the buffer's own memory...
class WrapImage {
public:
    // Holds a descriptor but no reference to the buffer, so the buffer must outlive this object.
    explicit WrapImage(const img::img_descriptor& d) noexcept : desc(d) {}
    // Has to be virtual: a TemporaryImage is destroyed through a WrapImage pointer, and its pixels
    // must be freed with it.
    virtual ~WrapImage() = default;
    img::img_descriptor desc;
};

// ...or a converted copy that this object owns.
class TemporaryImage final : public WrapImage {
public:
    TemporaryImage(const img::img_descriptor& d, std::unique_ptr<uint8_t[]> memory) noexcept
        : WrapImage(d), memory_(std::move(memory))
    {
    }

private:
    // Owns the pixels that desc points to; they live exactly as long as this object.
    std::unique_ptr<uint8_t[]> memory_;
};

// Returns the image in the layout the rule asks for, or null if that cannot be done; save_internal
// turns the null into an error with code 8. With bayer_raw set, BayerRG8 is treated as Mono8 and
// needs no conversion, while BayerRG12p is treated as Mono12p and becomes Mono16 for PNG. Without
// it, the same two become BGR8 and BGRa16.
std::unique_ptr<WrapImage> save_as_prepare_image(const OVK_IMAGE_BUFFER& handle, format_rule rule, bool bayer_raw)
{
    const ImageBuffer& buffer = *handle.buffer;
    ovk::ImageType type = buffer.image_type();
    img::img_descriptor src = make_img_descriptor(buffer, false);

    if (bayer_raw) {
        if (OVK_PIXEL_FORMAT mono = bayer_as_mono(type.pixel_format); mono != 0) {
            // Both the type and the descriptor must change together: the rule looks at the first,
            // the pipeline and the writer at the second.
            type.pixel_format = mono;
            src.type = pixel_format_to_fourcc(mono);
        }
    }

    const OVK_PIXEL_FORMAT target = rule(type.pixel_format);
    if (target == type.pixel_format)
        return std::make_unique<WrapImage>(src);

    const ovk::ImageType target_type{target, type.width, type.height};
    const img::img_format dst_fmt = image_format_of(target_type);
    // A nonpositive size is refused before the cast to size_t below, which would turn a negative
    // value into a huge allocation.
    if (dst_fmt.fourcc == 0 || dst_fmt.size <= 0 || src.type == 0)
        return nullptr;
    // The non-throwing form makes a failed allocation a null result like the other failures here,
    // so it is reported with code 8, not as out of memory.
    std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[size_t(dst_fmt.size)]);
    if (!memory)
        return nullptr;
    const img::img_descriptor dst =
        img::make_img_descriptor_for_memory(dst_fmt.fourcc, dst_fmt.width, dst_fmt.height, dst_fmt.size, memory.get());
    if (transform_image(dst, src, true) != transform_outcome::done)
        return nullptr;
    // The descriptor stays valid after the move, because moving the unique_ptr passes on the same
    // address.
    return std::make_unique<TemporaryImage>(dst, std::move(memory));
}

template <class Write>
InternalError save_internal(const OVK_IMAGE_BUFFER& handle, const char* file_path, format_rule rule, bool bayer_raw,
                            const char* file_kind, Write&& write)
{
    const std::filesystem::path path(file_path);
    // Runs before any descriptor or conversion size is computed from the image type.
    if (InternalError too_large = check_image_type_size(handle.buffer->image_type()); too_large.is_error())
        return too_large;
    // Conversion comes before the file is opened, so an image that cannot be stored never causes
    // any file activity.
    std::unique_ptr<WrapImage> image = save_as_prepare_image(handle, rule, bayer_raw);
    if (!image)
        return make_error(8,
                          fmt::format("Unable to save frame with format '{}' as {} file",
                                      handle.buffer->image_type().toString(), file_kind),
                          log_level_error);

    // The image goes into a new file that replaces the target only once it is
    // whole: a failed write leaves the earlier file as it was.
    auto file = replacing_file::open(path);
    if (!file)
        return std::move(file.error());
    // An error returns without reaching commit, so the unfinished file does not take the target's
    // place.
    InternalError written = write(image->desc, file->stream());
    if (written.is_error())
        return written;
    // The writers' last bytes sit in the stream's buffer: a full disk shows
    // only when the stream is flushed and closed.
    if (auto committed = file->commit(); !committed)
        return std::move(committed.error());
    return written;
}

// The C side of every save function: argument checks, the save, the last error.
template <class Write>
bool save_c(const OVK_IMAGE_BUFFER* buffer, const char* file_path, format_rule rule, bool bayer_raw,
            const char* file_kind, Write&& write, const std::source_location& where = std::source_location::current())
{
    try {
        // The location is passed on explicitly; left to its default, it would name this helper and
        // not the public save function.
        if (!buffer)
            return fail_param("pImageBuffer == NULL", where);
        if (!file_path)
            return fail_param("file_path == NULL", where);
        return set_last_error_from(save_internal(*buffer, file_path, rule, bayer_raw, file_kind, write), where);
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory(where);
    }
}

} // namespace

namespace ovk::c_interface {

extern "C" {

OVK_API bool ovk_imagebuffer_save_as_bmp(OVK_IMAGE_BUFFER* buffer, const char* file_path,
                                         const OVK_IMAGEBUFFER_SAVE_OPTIONS_BMP* options)
{
    // Null options mean the default of 0, under which Bayer images are converted to colour.
    const OVK_IMAGEBUFFER_SAVE_OPTIONS_BMP opts = options ? *options : OVK_IMAGEBUFFER_SAVE_OPTIONS_BMP{0};
    return save_c(buffer, file_path, rule_bmp_jpeg, opts.store_bayer_raw_data_as_monochrome != 0, "BMP",
                  [](const img::img_descriptor& d, FILE* f) { return ovk::imstor::write_bmp(d, f); });
}

OVK_API bool ovk_imagebuffer_save_as_png(OVK_IMAGE_BUFFER* buffer, const char* file_path,
                                         const OVK_IMAGEBUFFER_SAVE_OPTIONS_PNG* options)
{
    // By default Bayer data becomes colour and the compression level is 0. The level goes to the
    // writer unchanged.
    const OVK_IMAGEBUFFER_SAVE_OPTIONS_PNG opts = options ? *options : OVK_IMAGEBUFFER_SAVE_OPTIONS_PNG{0, 0};
    return save_c(buffer, file_path, rule_png_tiff, opts.store_bayer_raw_data_as_monochrome != 0, "PNG",
                  [level = opts.compression_level](const img::img_descriptor& d, FILE* f) {
                      return ovk::imstor::write_png(d, f, level);
                  });
}

OVK_API bool ovk_imagebuffer_save_as_jpeg(OVK_IMAGE_BUFFER* buffer, const char* file_path,
                                          const OVK_IMAGEBUFFER_SAVE_OPTIONS_JPEG* options)
{
    const OVK_IMAGEBUFFER_SAVE_OPTIONS_JPEG opts = options ? *options : OVK_IMAGEBUFFER_SAVE_OPTIONS_JPEG{75};
    // Raw Bayer storage is fixed to off here, so Bayer images are always converted to BGR8. The
    // quality is 75 without options and is otherwise passed on as given.
    return save_c(buffer, file_path, rule_bmp_jpeg, false, "JPEG",
                  [quality = opts.quality_pct](const img::img_descriptor& d, FILE* f) {
                      return ovk::imstor::write_jpeg(d, f, quality);
                  });
}

OVK_API bool ovk_imagebuffer_save_as_tiff(OVK_IMAGE_BUFFER* buffer, const char* file_path,
                                          const OVK_IMAGEBUFFER_SAVE_OPTIONS_TIFF* options)
{
    const OVK_IMAGEBUFFER_SAVE_OPTIONS_TIFF opts = options ? *options : OVK_IMAGEBUFFER_SAVE_OPTIONS_TIFF{0};
    // Shares the PNG rule, so deep monochrome and Bayer images keep 16 bits per channel here as
    // well.
    return save_c(buffer, file_path, rule_png_tiff, opts.store_bayer_raw_data_as_monochrome != 0, "TIFF",
                  [](const img::img_descriptor& d, FILE* f) { return ovk::imstor::write_tiff(d, f); });
}

} // extern "C"

} // namespace ovk::c_interface
