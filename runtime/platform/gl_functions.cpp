/*
 * Fills the shared table of GL entry points by name through SDL; lookups go into a local table
 * first, so one missing name leaves the shared table all null.
 */
#include "runtime/platform/gl_functions.h"
#include "runtime/platform/sdl_api.h"

namespace vantor::platform::gl {

Functions functions;
uint64_t calls = 0;

bool load() {
    Functions f;
    bool all = true;
#define VANTOR_GL_FETCH(name, ret, params)                                                    \
    f.name = reinterpret_cast<ret(APIENTRY*) params>(sdl::api.GL_GetProcAddress("gl" #name)); \
    all = all && f.name != nullptr;
    VANTOR_GL_FUNCTIONS(VANTOR_GL_FETCH)
#undef VANTOR_GL_FETCH
    functions = all ? f : Functions{};
    return all;
}

}  // namespace vantor::platform::gl
