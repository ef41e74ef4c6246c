/*
 * Joins the parts of the 3D engine for the host: one table of all their command handlers, the
 * resets around a run, and the steps of a frame. The two scene steps test drawOrder for different
 * values, so only one of them draws for a given setting.
 */
#include "runtime/engine3d/scene.h"

#include <vector>

#include "runtime/engine3d/animation.h"
#include "runtime/engine3d/camera.h"
#include "runtime/engine3d/glue.h"
#include "runtime/engine3d/helpers.h"
#include "runtime/engine3d/hooks.h"
#include "runtime/engine3d/limbs.h"
#include "runtime/engine3d/meshes.h"
#include "runtime/engine3d/objects.h"
#include "runtime/engine3d/primitives.h"
#include "runtime/engine3d/render.h"
#include "runtime/engine3d/textures.h"
#include "runtime/engine3d/x_loader.h"

namespace vantor::engine3d {

core::HandlerTable sceneHandlers() {
    // Put together on the first call and shared by all later ones.
    static const std::vector<core::HandlerEntry> all = [] {
        std::vector<core::HandlerEntry> list;
        for (core::HandlerTable t :
             {objectHandlers(), limbHandlers(), meshHandlers(), primitives::primitiveHandlers(), cameraHandlers(),
              helpers::helperHandlers(), objectFileHandlers(), animationHandlers(), glueHandlers()})
            list.insert(list.end(), t.begin(), t.end());
        return list;
    }();
    return all;
}

void resetScene() {
    resetTextures();
    resetMeshes();
    resetObjects();
    resetAnimations();
    resetObjectFiles();
    resetCamera();
    render::reset();
}

void releaseScene() {
    // Objects go before the meshes and textures, so none is left using a slot already emptied.
    resetObjects();
    resetAnimations();
    resetObjectFiles();
    resetMeshes();
    resetTextures();
    render::reset();
}

void backdropStep() { render::backdropPass(); }
void renderFrontStep() {
    if (drawOrder == 0) render::renderScene();
}
void renderBackStep() {
    if (drawOrder == 1) render::renderScene();
}
void animationStep() { hooks::advanceAnimations(); }

}  // namespace vantor::engine3d
