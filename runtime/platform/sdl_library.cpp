/*
 * Opens libSDL2 at run time and fills the `api` table through which the platform calls it. The
 * first load() settles the outcome in `state`, and later calls only report it, with the stored
 * `failure` text if it went wrong. A different library name therefore has to be set before that
 * first call.
 */
#include "runtime/platform/sdl_api.h"

#include <dlfcn.h>

#include <utility>

namespace vantor::platform::sdl {

namespace {

std::string libraryName = "libSDL2-2.0.so.0";

enum class State { NotTried, Loaded, Failed };
State state = State::NotTried;
std::string failure;

}  // namespace

Api api;

bool load(std::string* why) {
    if (state == State::NotTried) {
        // Failure is assumed up front, so only the path that finds every entry point has to change
        // the state.
        state = State::Failed;
        if (void* library = dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            // Filled locally and copied to `api` only when complete, so callers never see a
            // half-filled table.
            Api loading;
            // Keeps the first absent name only, for the message.
            std::string missing;
#define VANTOR_SDL_FETCH(name)                                                             \
    loading.name = reinterpret_cast<decltype(loading.name)>(dlsym(library, "SDL_" #name)); \
    if (!loading.name && missing.empty()) missing = "SDL_" #name;
            VANTOR_SDL_FUNCTIONS(VANTOR_SDL_FETCH)
#undef VANTOR_SDL_FETCH
            if (missing.empty()) {
                api = loading;
                state = State::Loaded;
                // The runtime ends on its own quit path (the host's signal
                // handlers); SDL's, installed by whichever subsystem starts
                // first, would turn Ctrl-C into a message a busy program never reads.
                api.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            } else {
                failure = libraryName + " lacks " + missing + " (SDL 2.24 or later is needed)";
                dlclose(library);
            }
        } else {
            const char* error = dlerror();
            failure = "cannot load " + libraryName + (error ? std::string(": ") + error : std::string());
        }
    }
    if (state == State::Failed && why) *why = failure;
    return state == State::Loaded;
}

bool loaded() { return state == State::Loaded; }

void setLibraryName(std::string name) {
    // Once a load has been tried the name is ignored without notice.
    if (state == State::NotTried) libraryName = std::move(name);
}

}  // namespace vantor::platform::sdl
