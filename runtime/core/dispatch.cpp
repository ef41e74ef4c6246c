/*
 * Gathers the handler tables and the start-of-run reset hooks of all modules into two lists. Each
 * list is built on the first call and shared by later ones. A module's commands and run state take
 * part only if it is named here.
 */
#include "runtime/core/dispatch.h"

#include "runtime/core/handler_tables.h"

namespace vantor::core {

std::span<const HandlerTable> allHandlerTables() {
    // Static because the returned span only points at the array; a local one would be gone on
    // return.
    static const HandlerTable all[] = {
        interpreterHandlers(),
        operatorHandlers(),
        flowHandlers(),
        printHandlers(),
        arrayHandlers(),
        stringFunctionHandlers(),
        mathsHandlers(),
        timeHandlers(),
        arrayFileHandlers(),
        media::checklistHandlers(),
        media::fileChannelHandlers(),
        media::directoryHandlers(),
        media::inputHandlers(),
        media::soundHandlers(),
        media::sound3dHandlers(),
        media::speechHandlers(),
        host::hostHandlers(),
        display::displayHandlers(),
        display::bitmapHandlers(),
        display::drawingHandlers(),
        display::textHandlers(),
        display::imageHandlers(),
        display::spriteHandlers(),
    };
    return all;
}

std::span<const ResetHook> allResetHooks() {
    // Callers run the hooks in this order, so a new one must go after those it relies on.
    static const ResetHook all[] = {
        media::resetChecklist,
        resetFlow,
        resetArrays,
        resetTime,
        media::resetFileChannels,
        media::resetDirectories,
        media::resetInput,
        media::resetSound,
        host::resetHost,
        display::resetDisplay,
        display::resetText,
        display::resetImages,
        display::resetSprites,
    };
    return all;
}

}  // namespace vantor::core
