// The 3D engine as the host sees it: one handler table, the start-of-run
// reset and the frame steps.
#pragma once
#include "runtime/core/dispatch.h"

namespace vantor::engine3d {

// Every 3D command of the engine (objects, limbs, meshes, primitives, camera,
// light, fog, backdrop, helpers).
core::HandlerTable sceneHandlers();
// Start of a run (after the display exists): empty stores, camera at rest.
void resetScene();
// Engine stop: every object, mesh and texture goes while the device still exists.
void releaseScene();

// Pre-frame: the backdrop pass, then the scene when 2D is drawn in front.
void backdropStep();
void renderFrontStep();
// Post-frame: the scene when 2D is drawn behind; object animation.
void renderBackStep();
void animationStep();

}  // namespace vantor::engine3d
