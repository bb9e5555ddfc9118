#pragma once
// Registry entries that call a std::function<void()>: the entry's user data is
// a heap copy of the function, which is also the token that removes it, and
// the entry's release deletes it.

#include <functional>

#include "common/callback_registry.h"

namespace ovk::impl {

namespace function_handlers {

inline void invoke(void* fn)
{
    (*static_cast<std::function<void()>*>(fn))();
}

inline void destroy(void* fn)
{
    delete static_cast<std::function<void()>*>(fn);
}

} // namespace function_handlers

// The entry's token, or null when the registry refused it.
inline void* add_function_handler(CallbackRegistry<>& registry, const std::function<void()>& handler)
{
    auto* fn = new std::function<void()>(handler);
    if (!registry.add(&function_handlers::invoke, fn, &function_handlers::destroy)) {
        delete fn;
        return nullptr;
    }
    return fn;
}

inline bool remove_function_handler(CallbackRegistry<>& registry, void* token)
{
    return registry.remove(&function_handlers::invoke, token);
}

} // namespace ovk::impl
