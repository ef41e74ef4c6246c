// The one camera, the light and fog settings, the backdrop and the order of
// 2D and 3D in a frame.
#pragma once
#include <cstdint>

#include "runtime/core/dispatch.h"
#include "runtime/engine3d/math3d.h"

namespace vantor::engine3d {

enum class ViewMode { lookAt, angles };

struct Camera {
    Vec3 position;
    Vec3 target{0, 0, 100};
    Vec3 angles;  // radians
    ViewMode mode = ViewMode::lookAt;
    int32_t orderFlag = 1;  // 1: Rz·Ry·Rx of the negated angles; 0: Rx·Ry·Rz
    int32_t autocam = 1;
    float nearRange = 1.0f, farRange = 3000.0f;
    Mat4 view;
    Mat4 projection;
    Mat4 startupView;  // locked objects and the backdrop
};
extern Camera camera;

struct Lighting {
    double ambientProportion = 0.5;
    uint32_t ambientColour = 0xFFFFFF;
};
extern Lighting lighting;

struct Fog {
    float distance = 1000.0f;
    uint32_t colour = 0;
    int32_t on = 0;
};
extern Fog fog;

struct Backdrop {
    int32_t objectSlot = 0;  // 0 until made
    int32_t textureSlot = 0;
    int32_t on = 0;
    int32_t pending = 1;  // made by the first object creation
    int32_t activationRequested = 0;
};
extern Backdrop backdrop;

// 0: 2D in front of the scene (rendered pre-frame), 1: behind (post-frame).
extern int32_t drawOrder;

// Rebuilds the view in the current mode / the projection from the range.
void rebuildView();
void rebuildProjection();
// Frames a new object of size r (AUTOCAM).
void placeCameraFor(float r);
// Makes the backdrop object when it is pending (first object creation).
void makeBackdropIfPending();

core::HandlerTable cameraHandlers();
void resetCamera();

}  // namespace vantor::engine3d
