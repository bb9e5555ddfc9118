/* Lists the cameras, opens the first, sets its image format, streams 100 frames
 * into a queue sink that converts them to BGRa8, saves the last one as a PNG
 * file and prints the frame rate.
 *
 * Build against an installed libovkcore:
 *     gcc list_and_capture.c -o list_and_capture $(pkg-config --cflags --libs ovkcore)
 * Usage: list_and_capture [FILE.png [PIXELFORMAT]]   (defaults: frame.png Mono8)
 */
#define _POSIX_C_SOURCE 200809L /* clock_gettime with strict -std=c11 */

#include <ovkcore.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define FRAME_COUNT 100
#define WIDTH 640
#define HEIGHT 480
#define WAIT_SECONDS 30
/* Left to itself the sink takes only the camera's minimum, often one buffer,
   and loses every frame that arrives while that one waits or is held; these
   cover the frame kept here and a stall of several frame times. */
#define SINK_BUFFERS 16

/* What the sink's thread shares with main. */
typedef struct Capture
{
    pthread_mutex_t mutex;
    pthread_cond_t done;
    int frames;
    struct timespec first, last;
    OVK_IMAGE_BUFFER* kept; /* the newest frame, one reference of ours */
} Capture;

static int report(const char* what)
{
    OVK_ERROR code = 0;
    char message[512];
    size_t length = sizeof message;
    if (!ovk_get_last_error(&code, message, &length))
        message[0] = '\0';
    fprintf(stderr, "%s failed: %s (code %d)\n", what, message, (int)code);
    return 1;
}

static double seconds_between(const struct timespec* a, const struct timespec* b)
{
    return (double)(b->tv_sec - a->tv_sec) + (double)(b->tv_nsec - a->tv_nsec) / 1e9;
}

/* Runs at stream start, before the first frame: gives the sink its buffers. */
static bool sink_connected(OVK_SINK* sink, void* context, const OVK_IMAGE_TYPE* frame_type,
                           size_t min_buffers_required)
{
    (void)context;
    (void)frame_type;
    const size_t count = min_buffers_required > SINK_BUFFERS ? min_buffers_required : SINK_BUFFERS;
    if (!ovk_queuesink_alloc_and_queue_buffers(sink, count)) {
        report("ovk_queuesink_alloc_and_queue_buffers");
        return false; /* refuses the stream: ovk_grabber_stream_setup fails */
    }
    printf("%zu buffers queued\n", count);
    return true;
}

/* Runs on the sink's own thread while frames are queued: pop them all. Every
   popped buffer is ours and goes back with ovk_imagebuffer_unref. */
static void frames_queued(OVK_SINK* sink, void* context)
{
    Capture* capture = (Capture*)context;
    OVK_IMAGE_BUFFER* buffer = NULL;
    while (ovk_queuesink_pop_output_buffer(sink, &buffer)) {
        OVK_IMAGE_BUFFER* previous = NULL;
        pthread_mutex_lock(&capture->mutex);
        if (capture->frames < FRAME_COUNT) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (capture->frames == 0)
                capture->first = now;
            capture->last = now;
            previous = capture->kept;
            capture->kept = buffer;
            if (++capture->frames == FRAME_COUNT)
                pthread_cond_signal(&capture->done);
        } else {
            previous = buffer; /* enough frames: let it go */
        }
        pthread_mutex_unlock(&capture->mutex);
        ovk_imagebuffer_unref(previous);
    }
}

static int list_devices(OVK_DEVICE_ENUM* enumerator)
{
    if (!ovk_devenum_update_device_list(enumerator))
        return report("ovk_devenum_update_device_list");
    const int count = ovk_devenum_get_device_count(enumerator);
    printf("%d camera(s)\n", count);
    if (count <= 0)
        fprintf(stderr, "no camera found: is GENICAM_GENTL64_PATH set?\n");
    for (int i = 0; i < count; ++i) {
        OVK_DEVICE_INFO* info = NULL;
        if (!ovk_devenum_get_devinfo(enumerator, i, &info))
            return report("ovk_devenum_get_devinfo");
        printf("  %d: %s, serial %s\n", i, ovk_devinfo_get_model_name(info), ovk_devinfo_get_serial(info));
        ovk_devinfo_unref(info);
    }
    return count > 0 ? 0 : 1;
}

static int set_format(OVK_GRABBER* grabber, const char* pixel_format)
{
    OVK_PROPERTY_MAP* map = NULL;
    if (!ovk_grabber_device_get_property_map(grabber, &map))
        return report("ovk_grabber_device_get_property_map");
    int failed = 0;
    if (!ovk_propmap_set_value_int64(map, "Width", WIDTH))
        failed = report("Setting Width");
    else if (!ovk_propmap_set_value_int64(map, "Height", HEIGHT))
        failed = report("Setting Height");
    else if (!ovk_propmap_set_value_string(map, "PixelFormat", pixel_format))
        failed = report("Setting PixelFormat");
    ovk_propmap_unref(map);
    return failed;
}

/* Streams until FRAME_COUNT frames came (or WAIT_SECONDS passed), then stops. */
static int stream(OVK_GRABBER* grabber, Capture* capture)
{
    const OVK_PIXEL_FORMAT bgra8 = OVK_PIXEL_FORMAT_BGRa8;
    OVK_QUEUESINK_CONFIG config = {0};
    config.callbacks.sink_connected = sink_connected;
    config.callbacks.frames_queued = frames_queued;
    config.callback_context = capture;
    config.output_pixel_formats = &bgra8;
    config.output_pixel_formats_count = 1;
    OVK_SINK* sink = NULL;
    if (!ovk_queuesink_create(&sink, &config))
        return report("ovk_queuesink_create");
    int failed = 0;
    /* true: the camera's AcquisitionStart runs too. */
    if (!ovk_grabber_stream_setup(grabber, sink, NULL, true)) {
        failed = report("ovk_grabber_stream_setup");
    } else {
        struct timespec deadline;
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += WAIT_SECONDS;
        pthread_mutex_lock(&capture->mutex);
        while (capture->frames < FRAME_COUNT)
            if (pthread_cond_timedwait(&capture->done, &capture->mutex, &deadline) != 0)
                break;
        pthread_mutex_unlock(&capture->mutex);
        /* Returns after a running frames_queued call; frames still queued go back. */
        if (!ovk_grabber_stream_stop(grabber))
            failed = report("ovk_grabber_stream_stop");
    }
    /* The grabber held the sink while streaming; this is our last reference. */
    ovk_sink_unref(sink);
    return failed;
}

int main(int argc, char** argv)
{
    const char* file = argc > 1 ? argv[1] : "frame.png";
    const char* pixel_format = argc > 2 ? argv[2] : "Mono8";
    if (!ovk_init_library(NULL))
        return report("ovk_init_library");

    int failed = 0;
    OVK_DEVICE_ENUM* enumerator = NULL;
    OVK_GRABBER* grabber = NULL;
    Capture capture = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, {0, 0}, {0, 0}, NULL};

    if (!ovk_devenum_create(&enumerator)) {
        failed = report("ovk_devenum_create");
    } else if ((failed = list_devices(enumerator)) == 0) {
        OVK_DEVICE_INFO* first = NULL;
        if (!ovk_devenum_get_devinfo(enumerator, 0, &first)) {
            failed = report("ovk_devenum_get_devinfo");
        } else if (!ovk_grabber_create(&grabber)) {
            failed = report("ovk_grabber_create");
        } else if (!ovk_grabber_device_open(grabber, first)) {
            failed = report("ovk_grabber_device_open");
        } else if ((failed = set_format(grabber, pixel_format)) == 0 && (failed = stream(grabber, &capture)) == 0) {
            if (capture.frames < FRAME_COUNT) {
                fprintf(stderr, "only %d of %d frames within %d s\n", capture.frames, FRAME_COUNT, WAIT_SECONDS);
                failed = 1;
            }
            if (capture.frames > 1)
                printf("%d frames, %.1f frames per second\n", capture.frames,
                       (capture.frames - 1) / seconds_between(&capture.first, &capture.last));
            if (capture.kept != NULL) {
                OVK_IMAGEBUFFER_SAVE_OPTIONS_PNG options = {0, 0};
                if (ovk_imagebuffer_save_as_png(capture.kept, file, &options))
                    printf("saved %s\n", file);
                else
                    failed = report("ovk_imagebuffer_save_as_png");
            }
        }
        ovk_devinfo_unref(first);
    }

    /* Teardown: the stream is stopped; a held buffer would keep the device
       open, so it goes first, then the device, the grabber and the rest. */
    ovk_imagebuffer_unref(capture.kept);
    if (grabber != NULL && !ovk_grabber_device_close(grabber))
        failed = report("ovk_grabber_device_close");
    ovk_grabber_unref(grabber);
    ovk_devenum_unref(enumerator);
    ovk_exit_library();
    return failed;
}
