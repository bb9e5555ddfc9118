/*
 * Names the calling thread through pthreads and returns its error number.
 */
#include "mervandl/util/thread_name.h"

#include <pthread.h>

namespace ovk::impl {

int set_thread_name(const char* name) noexcept
{
    return pthread_setname_np(pthread_self(), name);
}

} // namespace ovk::impl
