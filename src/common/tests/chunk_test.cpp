// Binding chunk data of an image buffer to the map's chunk ports.
#include "mervandl/image_buffer.h"
#include "property_test_support.h"

using namespace proptest;

namespace {

// Connects image buffers to a property map and reads a feature through the chunk port that the map
// binds to the buffer's chunk records. A record is bound when its ID matches the port's ChunkID,
// written in hex in the document, and its range lies within the buffer. The map holds the
// connected buffer until another one is connected, null is passed or the map is destroyed, and the
// release counter shows when the buffer is given back.
constexpr std::string_view chunk_doc = R"(
<Category Name="Root"><pFeature>ChunkValue</pFeature></Category>
<IntReg Name="ChunkValue"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>ChunkPort</pPort>
  <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
<Port Name="ChunkPort"><ChunkID>4D2</ChunkID></Port>
)";

struct Frame {
    Frame(std::vector<ovk::impl::ChunkDataInfo> chunks, int* released)
    {
        // The image buffer wraps the frame's own array, so the frame's address must stay fixed
        // while the buffer is in use.
        auto buf = ovk::impl::make_refcounted<ovk::impl::WrappedImageBuffer>(bytes, sizeof bytes, ovk::ImageType{}, 0);
        buf->set_chunk_records(std::move(chunks));
        buf->set_release_action([released](ovk::impl::ImageBuffer&) { ++*released; });
        buf->lock();
        handle = new ovk::c_interface::OVK_IMAGE_BUFFER(std::move(buf));
    }
    ~Frame() { ovk_imagebuffer_unref(handle); }
    uint8_t bytes[64]{};
    OVK_IMAGE_BUFFER* handle = nullptr;
};

// An address some bytes before a buffer (never dereferenced).
const void* before(const void* p, uintptr_t n)
{
    // The subtraction is done on integers because forming a pointer before the start of an array
    // is undefined, even if it is never read.
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) - n);
}

} // namespace

TEST(ChunkData, BindsInsideTheBufferOnlyAndReleasesInOrder)
{
    MapFixture f(chunk_doc);
    int released_a = 0, released_b = 0;
    auto* a = new Frame({}, &released_a);
    a->bytes[8] = 42;
    // ChunkValue is four little-endian bytes, so 42 at offset 8 followed by zeros reads as 42. The
    // record 0x99 matches no port in the document and must not make the connection fail.
    a->handle->buffer->set_chunk_records({{0x4D2, a->bytes + 8, 4, false}, {0x99, a->bytes, 4, false}});
    ASSERT_TRUE(ovk_propmap_connect_chunkdata(f.handle, a->handle));
    int64_t v = 0;
    ASSERT_TRUE(ovk_propmap_get_value_int64(f.handle, "ChunkValue", &v)) << last_message();
    EXPECT_EQ(v, 42);

    // The application lets go of A: the map still uses it.
    delete a;
    EXPECT_EQ(released_a, 0);

    Frame b({}, &released_b);
    // Ends one byte past the buffer / starts before it / wraps: none is bound.
    for (auto rec : {ovk::impl::ChunkDataInfo{0x4D2, b.bytes + 61, 4, false},
                     ovk::impl::ChunkDataInfo{0x4D2, before(b.bytes, 4), 4, false},
                     ovk::impl::ChunkDataInfo{0x4D2, b.bytes + 8, SIZE_MAX - 4, false}}) {
        // Against 64 bytes, 61 + 4 ends at 65. In the last record 8 + (SIZE_MAX - 4) wraps round
        // to 3, so a check that merely adds offset and length would accept it. Connecting still
        // succeeds in each case; it is the feature that can't be read.
        b.handle->buffer->set_chunk_records({rec});
        ASSERT_TRUE(ovk_propmap_connect_chunkdata(f.handle, b.handle));
        EXPECT_FALSE(ovk_propmap_get_value_int64(f.handle, "ChunkValue", &v));
    }
    // A was given back when B replaced it, and connecting B again doesn't release A twice.
    EXPECT_EQ(released_a, 1);
    // 60 + 4 is exactly 64, the last position at which the chunk still fits.
    b.bytes[60] = 7;
    b.handle->buffer->set_chunk_records({{0x4D2, b.bytes + 60, 4, false}});
    ASSERT_TRUE(ovk_propmap_connect_chunkdata(f.handle, b.handle));
    EXPECT_TRUE(ovk_propmap_get_value_int64(f.handle, "ChunkValue", &v));
    EXPECT_EQ(v, 7);
    ASSERT_TRUE(ovk_propmap_connect_chunkdata(f.handle, nullptr));
    EXPECT_FALSE(ovk_propmap_get_value_int64(f.handle, "ChunkValue", &v));
    // Disconnecting when nothing is connected is accepted too.
    EXPECT_TRUE(ovk_propmap_connect_chunkdata(f.handle, nullptr));

    // The map's destructor unbinds and gives the buffer back.
    ASSERT_TRUE(ovk_propmap_connect_chunkdata(f.handle, b.handle));
    f.close();
    // The handle outlives the map, so the call is still valid but reports code 13.
    EXPECT_FALSE(ovk_propmap_connect_chunkdata(f.handle, nullptr));
    EXPECT_EQ(last_code(), 13);
}
