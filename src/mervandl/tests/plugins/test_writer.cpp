// A video writer for the tests: a text file with a header, one record per
// frame and a trailer, and encoder settings as a property map over a tiny
// description.
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "common/property_map.h"
#include "genicam_parser/genicam_document.h"
#include "plugin/plugin_info.h"
#include "plugin_logging.h"

namespace {

using ovk::impl::ImageBuffer;
using ovk::impl::InternalError;
using ovk::impl::make_error;
using ovk::impl::make_success;

// The values are the defaults: Bitrate 4000, Preset Fast, ThrowOnAdd off. A bitrate such as 2500
// fits the range of 100 to 100000.
constexpr const char* settings_description = R"(<?xml version="1.0"?>
<RegisterDescription ModelName="TestWriter" VendorName="Test">
  <Category Name="Root"><pFeature>Bitrate</pFeature><pFeature>Preset</pFeature><pFeature>ThrowOnAdd</pFeature></Category>
  <Integer Name="Bitrate"><Value>4000</Value><Min>100</Min><Max>100000</Max></Integer>
  <Integer Name="ThrowOnAdd"><Value>0</Value><Min>0</Min><Max>1</Max></Integer>
  <Enumeration Name="Preset">
    <EnumEntry Name="Fast"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Quality"><Value>1</Value></EnumEntry>
    <Value>0</Value>
  </Enumeration>
</RegisterDescription>)";

// An open file_ is what marks a recording in progress: begin_file needs it closed, frames and
// finish_file need it open. mutex_ guards the file, its type and the frame count.
class TestWriter final : public ovk::vidwrite::IVideoWriter {
public:
    // Whatever is not H264 is labelled H265, which holds because create_writer has turned away
    // other types.
    TestWriter(OVK_VIDEO_WRITER_TYPE type, std::shared_ptr<ovk::impl::PropertyMapImpl> settings)
        : codec_(type == OVK_VIDEO_WRITER_TYPE_H264 ? "H264" : "H265"), settings_(std::move(settings))
    {
    }
    ~TestWriter() override
    {
        // A file left open still gets its trailer. The mutex is not taken here, as finish_file
        // locks it itself.
        if (file_.is_open())
            finish_file();
    }

    // Shared with the caller, so the map outlives the writer if someone keeps it, and a changed
    // setting is seen the next time the writer reads it.
    std::shared_ptr<ovk::c_interface::IPropertyMap> get_property_map() override { return settings_; }

    InternalError begin_file(const std::filesystem::path& path, const ovk::ImageType& type, double frame_rate) override
    {
        std::lock_guard lock(mutex_);
        // Refused before anything is touched, so the running recording goes on undisturbed.
        if (file_.is_open())
            return make_error(3, "A file is already open");
        file_.open(path, std::ios::out | std::ios::trunc);
        // After a failed open the file counts as closed, so begin_file can be tried again with
        // another path.
        if (!file_)
            return make_error(201, fmt::format("Unable to create {}", path.string()));
        type_ = type;
        frames_ = 0;
        // The settings are read once, here, so a bitrate changed during recording does not show in
        // this file. A setting that cannot be read is written as -1.
        file_ << fmt::format("ovk-test-video codec={} type={} fps={} bitrate={} preset={}\n", codec_,
                             ovk::impl::image_type_text(type), frame_rate,
                             settings_->backend().integer("Bitrate").value_or(-1),
                             settings_->backend().enumeration_value("Preset").value_or(-1));
        return make_success();
    }

    InternalError finish_file() override
    {
        std::lock_guard lock(mutex_);
        if (!file_.is_open())
            return make_error(3, "No file is open");
        // Counts the frames that were recorded. Refused ones are left out.
        file_ << fmt::format("frames={}\n", frames_);
        file_.close();
        return make_success();
    }

    // The lock that comes with the buffer is given back on success and on refusal, but not when
    // the exception is thrown.
    InternalError add_frame(const ovk::vidwrite::BufferPtr& buffer) override
    {
        // A writer that throws leaves the lock with the caller.
        if (settings_->backend().integer("ThrowOnAdd").value_or(0) != 0)
            throw std::runtime_error("the test writer throws on this frame");
        // Otherwise the caller's lock goes back whatever happens to the frame.
        struct GiveBack {
            ImageBuffer& buffer;
            ~GiveBack() { buffer.unlock(); }
        } give_back{*buffer};
        // The record is complete before give_back is destroyed, so the pixels are read while the
        // lock is still held. mutex_ is free again by then, since write_record holds it only for
        // its own run.
        return write_record(*buffer, "add");
    }

    // The caller keeps the buffer and its lock, so nothing is unlocked here. ThrowOnAdd has no
    // effect on this path.
    InternalError add_frame_copy(const ImageBuffer& buffer) override
    {
        return write_record(buffer, "copy");
    }

private:
    InternalError write_record(const ImageBuffer& buffer, const char* how)
    {
        std::lock_guard lock(mutex_);
        if (!file_.is_open())
            return make_error(3, "No file is open");
        // Checked before the checksum, because the number of bytes to read is worked out from the
        // file's type and not from the buffer.
        if (buffer.image_type() != type_)
            return make_error(7, fmt::format("Frame type {} does not match the file's type {}",
                                             ovk::impl::image_type_text(buffer.image_type()),
                                             ovk::impl::image_type_text(type_)));
        const size_t size = ovk::impl::image_type_buffer_size(type_);
        // The number goes up only for a recorded frame, so it starts at 0 without gaps: "frame 0
        // add", then "frame 1 copy". The checksum is padded to 16 hex digits.
        file_ << fmt::format("frame {} {} bytes={} checksum={:016x}\n", frames_++, how, size,
                             ovk::test_plugin::checksum(buffer.ptr(), size));
        // Each record leaves the stream buffer at once, so a test can read it before the file is
        // finished.
        file_.flush();
        return make_success();
    }

    // Points at a string literal, so there is nothing to free.
    const char* codec_;
    std::shared_ptr<ovk::impl::PropertyMapImpl> settings_;
    std::mutex mutex_;
    std::ofstream file_;
    ovk::ImageType type_{};
    uint64_t frames_ = 0;
};

ovk::impl::result<std::shared_ptr<ovk::vidwrite::IVideoWriter>> create_writer(OVK_VIDEO_WRITER_TYPE type)
{
    if (type != OVK_VIDEO_WRITER_TYPE_H264 && type != OVK_VIDEO_WRITER_TYPE_H265)
        return ovk::impl::unexpected(make_error(1, "Unknown writer type"));
    // Parsed anew for each writer, so one writer's settings do not change another's.
    auto document = GenICam::impl::create_document_from_string(settings_description);
    if (!document)
        return ovk::impl::unexpected(make_error(2, "The settings description does not parse"));
    return std::make_shared<TestWriter>(type, ovk::impl::make_document_property_map(std::move(document)));
}

// The factories are empty until get_item hands an item out.
VideoWriterInfo writer_items[] = {
    {vidwrite_api_version_min, OVK_VIDEO_WRITER_TYPE_H264, "Test H264 Writer", {}},
    {vidwrite_api_version_min, OVK_VIDEO_WRITER_TYPE_H265, "Test H265 Writer", {}},
};

const void* get_item(int32_t index)
{
    // The 2 has to agree with the length of writer_items and with the item count in plugin_info.
    if (index < 0 || index >= 2)
        return nullptr;
    if (!writer_items[index].create)
        writer_items[index].create = &create_writer;
    return &writer_items[index];
}

// The version stays null until the export is called.
PluginInfo plugin_info{plugin_api_version_min, nullptr, "Test Video Writer Library", PluginType_VideoWriter, 2,
                       &get_item};

} // namespace

OVK_PLUGIN_EXPORT const PluginInfo* ovk_plugin_get_info(const ovk::impl::LogConfig* host_config)
{
    // Logging is set up and the version filled in before the host gets the pointer. It refers to a
    // static object, so it is valid only while this plug-in is loaded.
    return ovk::test_plugin::describe(plugin_info, host_config);
}
