// The order of start-up, frame and shutdown work across the engine. Add a
// subsystem's function on the line of the step it belongs to; lines marked
// "display:" are where the display's functions go.
#include "runtime/host/frame_steps.h"

#include <vector>

#include "runtime/display/device3d.h"
#include "runtime/display/display.h"
#include "runtime/display/sprites.h"
#include "runtime/display/text.h"
#include "runtime/engine3d/scene.h"
#include "runtime/host/host.h"
#include "runtime/input/input.h"
#include "runtime/media/animation.h"
#include "runtime/media/music.h"
#include "runtime/media/sound.h"

namespace vantor::host::steps {

std::span<const StartStep> serviceStart() {
    static const std::vector<StartStep> list = {
        input::start,
        // music: start
        media::music::start, media::sound::start,
        // display: create the sprite and draw-record pools; 3D: object pools
    };
    return list;
}

std::span<const StartStep> displayStart() {
    static const std::vector<StartStep> list = {
        // display: start the display (card selection, surfaces, 3D device, stores, camera)
        display::startDisplayStep,
        display::installConsole,
    };
    return list;
}

std::span<const Step> runStart() {
    static const std::vector<Step> list = {
        input::runStart,
    };
    return list;
}

std::span<const Step> poll() {
    static const std::vector<Step> list = {
        input::poll,
    };
    return list;
}

std::span<const StartStep> reactivate() {
    static const std::vector<StartStep> list = {
        // display: restore the primary surface (full screen)
        display::reactivateDisplay,
    };
    return list;
}

std::span<const Step> preFrame() {
    static const std::vector<Step> list = {
        // sprites: update the sprites that follow the mouse
        display::positionPointer,
        // display: clear the depth buffer
        display::device3d::clearZBuffer,
        // sprites: restore the screen under the sprites
        display::restoreBackgrounds,
        // 3D: draw the backdrop
        engine3d::backdropStep,
        // 3D: render the scene when drawn in front
        engine3d::renderFrontStep,
        // display: execute the draw queue
        display::runQueueStep,
    };
    return list;
}

std::span<const Step> postFrame() {
    static const std::vector<Step> list = {
        // sprites: count down deletions
        display::countDownDeletions,
        // animation: advance playback
        media::animation::step,
        // sprites: save the screen under the sprites
        display::saveBackgrounds,
        // 3D: render the scene when drawn behind
        engine3d::renderBackStep,
        // sprites: draw, layer by layer
        display::drawSprites,
        media::sound::commitFrame,
        // music: poll
        media::music::poll,
        // 3D: advance object animation
        engine3d::animationStep,
        frameWait,
        // display: present the frame
        // display: perform a pending screen save
        display::presentStep,
        input::resetMovement,
    };
    return list;
}

std::span<const Step> windowSized() {
    static const std::vector<Step> list = {
        // display: present the frame
        display::present,
    };
    return list;
}

std::span<const Step> windowPaint() {
    static const std::vector<Step> list = {
        // display: paint the card selection screen while it is shown
    };
    return list;
}

std::span<const Step> engineStop() {
    static const std::vector<Step> list = {
        input::engineStop,
        // music
        media::music::engineStop,
        media::sound::engineStop,
        // animation playback, 3D objects and resources, display objects
        media::animation::deleteAll,
        engine3d::releaseScene,
    };
    return list;
}

std::span<const Step> release() {
    static const std::vector<Step> list = {
        // engine pools, 3D device
        media::music::release,
        media::animation::release,
        media::sound::release,
        input::release,
    };
    return list;
}

std::span<const Step> releaseDisplay() {
    static const std::vector<Step> list = {
        // display: release
        display::releaseDisplayAtExit,
    };
    return list;
}

}  // namespace vantor::host::steps
