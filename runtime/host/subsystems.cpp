// The subsystems of the engine, wired together: every module's handler table
// and start-of-run reset, in one list each. A new engine adds its table and
// its reset here (and its frame work in frame_steps.cpp); nothing below the
// host lists other modules.
#include "runtime/convert/convert.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/handler_tables.h"
#include "runtime/display/bitmaps.h"
#include "runtime/display/card_selection.h"
#include "runtime/display/display.h"
#include "runtime/display/drawing.h"
#include "runtime/display/images.h"
#include "runtime/display/sprites.h"
#include "runtime/display/text.h"
#include "runtime/engine3d/collision_commands.h"
#include "runtime/engine3d/matrices.h"
#include "runtime/engine3d/scene.h"
#include "runtime/files/files.h"
#include "runtime/host/host.h"
#include "runtime/input/input.h"
#include "runtime/media/animation.h"
#include "runtime/media/music.h"
#include "runtime/media/sound.h"

namespace vantor::host {
namespace {

// Services of the host that lower layers call back into, installed before
// every run (so unit harnesses that run without the host's start-up get them).
void installHostServices() {
    input::setMessagePump(pumpMessagesOccasionally);
    media::animation::setDisplayServices({
        .surface = display::bitmapSurface,
        .screen =
            [] {
                return platform::Rect{0, 0, display::screen.width, display::screen.height};
            },
        .format = display::displayFormat,
    });
    display::setModeChangeHook(media::animation::deleteAll);
}

}  // namespace
}  // namespace vantor::host

namespace vantor::core {

std::span<const HandlerTable> allHandlerTables() {
    static const HandlerTable all[] = {
        interpreterHandlers(),
        operatorHandlers(),
        flowHandlers(),
        printHandlers(),
        arrayHandlers(),
        stringFunctionHandlers(),
        mathsHandlers(),
        timeHandlers(),
        files::arrayFileHandlers(),
        checklistHandlers(),
        files::fileChannelHandlers(),
        files::directoryHandlers(),
        input::inputHandlers(),
        media::soundHandlers(),
        media::sound3dHandlers(),
        media::speechHandlers(),
        media::musicHandlers(),
        media::animationHandlers(),
        host::hostHandlers(),
        display::displayHandlers(),
        display::cardHandlers(),
        display::bitmapHandlers(),
        display::drawingHandlers(),
        display::textHandlers(),
        display::imageHandlers(),
        display::spriteHandlers(),
        engine3d::sceneHandlers(),
        engine3d::matrixHandlers(),
        engine3d::collision::collisionHandlers(),
        convert::convertHandlers(),
    };
    return all;
}

std::span<const ResetHook> allResetHooks() {
    static const ResetHook all[] = {
        host::installHostServices,
        resetChecklist,
        resetFlow,
        resetArrays,
        resetTime,
        files::resetFileChannels,
        files::resetDirectories,
        input::resetInput,
        media::resetSound,
        media::resetMusic,
        media::resetAnimation,
        host::resetHost,
        display::resetDisplay,
        display::resetText,
        display::resetImages,
        display::resetSprites,
        engine3d::resetScene,
        engine3d::resetMatrices,
        engine3d::collision::resetCollision,
    };
    return all;
}

}  // namespace vantor::core
