/* Compiled as C (gcc, not g++): proves the public header is valid C, that the
   library links, and that the basic conventions hold across the C boundary. */
#include <ovkcore.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;

#define CHECK(cond)                                                       \
    do {                                                                  \
        if (!(cond)) {                                                    \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                   \
        }                                                                 \
    } while (0)

int main(void)
{
    OVK_INIT_CONFIG config;
    OVK_IMAGE_TYPE type = {0x01080001u, 640, 480};
    OVK_ERROR code = -1;
    char text[128];
    size_t length = sizeof text;

    memset(&config, 0, sizeof config);
    config.api_log_level = OVK_LOG_ERROR;
    config.log_targets = OVK_LOG_TARGET_STDERR;
    config.flags = OVK_INIT_NO_BANNER;
    CHECK(sizeof(OVK_INIT_CONFIG) == 32);
    CHECK(ovk_init_library(&config));

    CHECK(strcmp(ovk_pixelformat_tostring(0x01080001u), "Mono8") == 0);
    CHECK(ovk_pixelformat_bpp(0x02180014u) == 24);
    CHECK(ovk_imagetype_tostring(&type, text, &length));
    CHECK(strcmp(text, "Mono8 (640x480)") == 0);
    CHECK(length == strlen("Mono8 (640x480)") + 1);

    /* A failed call: code 7 and "function: message". */
    length = sizeof text;
    CHECK(!ovk_imagetype_tostring(NULL, text, &length));
    length = sizeof text;
    CHECK(ovk_get_last_error(&code, text, &length));
    CHECK(code == OVK_ERROR_INVALID_PARAMETER);
    CHECK(strcmp(text, "ovk_imagetype_tostring: image_type == NULL") == 0);

    /* Success clears the code, and the text reads empty. */
    CHECK(ovk_pixelformat_tostring(0) != NULL);
    length = sizeof text;
    CHECK(ovk_get_last_error(&code, text, &length));
    CHECK(code == OVK_ERROR_SUCCESS && text[0] == '\0' && length == 1);

    CHECK(!ovk_last_error_update_external(OVK_ERROR_TIMEOUT, "waited", "binding_wait"));
    CHECK(ovk_get_last_error(&code, NULL, NULL) && code == OVK_ERROR_TIMEOUT);

    ovk_exit_library();
    if (failures == 0)
        puts("ovkcore C smoke test: ok");
    return failures == 0 ? 0 : 1;
}
