#pragma once
// Output buffers of a transform source: each receives one converted image per
// frame and carries the output type the source was connected with.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "mervandl/image_buffer.h"
#include "mervandl/image_source.h"
#include "mervandl/image_type.h"

namespace ovk::impl {

class TransformImageSource;

class TransformBuffer : public ImageBuffer {
public:
    // origin: the source that made the buffer, held weakly; a delivered buffer
    // goes back there when its last user lets go.
    TransformBuffer(const char* debug_name, const ovk::ImageType& type,
                    std::weak_ptr<TransformImageSource> origin) noexcept
        : ImageBuffer(debug_name), type_(type), origin_(std::move(origin))
    {
    }

    const ovk::ImageType& image_type() const override { return type_; }
    const std::weak_ptr<TransformImageSource>& origin() const noexcept { return origin_; }

private:
    const ovk::ImageType type_;
    const std::weak_ptr<TransformImageSource> origin_;
};

// Memory the transform source owns, zero-filled when made.
class InternalTransformBuffer final : public TransformBuffer {
public:
    InternalTransformBuffer(const ovk::ImageType& type, size_t size, std::weak_ptr<TransformImageSource> origin);

    void* ptr() const override { return data_.empty() ? nullptr : const_cast<uint8_t*>(data_.data()); }
    size_t buffer_size() const override { return data_.size(); }

private:
    std::vector<uint8_t> data_;
};

// Memory a sink supplied; given back through release when the buffer dies.
class ExternalTransformBuffer final : public TransformBuffer {
public:
    ExternalTransformBuffer(const ovk::ImageType& type, void* ptr, size_t size, void* user_data,
                            release_buffer_fn release, std::weak_ptr<TransformImageSource> origin);
    ~ExternalTransformBuffer() override;

    void* ptr() const override { return ptr_; }
    size_t buffer_size() const override { return size_; }

private:
    size_t size_;
    void* ptr_;
    void* user_data_;
    release_buffer_fn release_;
};

} // namespace ovk::impl
