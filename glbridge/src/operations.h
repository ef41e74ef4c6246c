/*
 * Declares the functions behind the host's operation table, together with two state helpers for
 * texturing and material. Each takes the driver object first and finds its window, context and
 * drawing state there, so the object has to exist before any of them is called. The parameter
 * lists mirror the slots of the table, and a change to one has to be made in both places.
 */
#pragma once
// The operations of the driver object, by slot (see RenderDriverOps).
#include "driver.h"

namespace glbridge {

// driver.cpp
void opReset(TGL* self);
// Window 0 is the mark of a detached object, so it cannot stand for an attached window.
void opAttach(TGL* self, std::uint32_t window, std::uint8_t* view);
void opDetach(TGL* self);
void opSetViewport(TGL* self, std::int32_t width, std::int32_t height);
// Has the signature of both unused slots of the table.
void opNothing(TGL* self);
std::int32_t opActivate(TGL* self, std::int32_t on);
std::int32_t opClear(TGL* self, std::uint32_t colour);
std::int32_t opQueryCapability(TGL* self, std::uint32_t which);
std::int32_t opPresent(TGL* self);
std::int32_t opGetInfo(TGL* self, char* buffer, std::int32_t which);
void opDestroy(TGL* self);

// draw.cpp
void opDrawLines(TGL* self, const std::uint8_t* const* points, std::int32_t count, std::uint32_t colour);
void opDrawPolygon(TGL* self, const std::uint8_t* const* points, std::int32_t count, std::uint32_t colour);
void opDrawMesh(TGL* self, const std::uint8_t* mesh, std::int32_t flags);
void opDrawPoints(TGL* self, const std::uint8_t* pointSet, std::uint32_t colour);
void opDrawVertexPoints(TGL* self, const std::uint8_t* mesh, std::uint32_t colour);
std::uint32_t opDrawWireframe(TGL* self, const std::uint8_t* mesh, std::uint32_t colour, std::int32_t flags);
void opShiftDepth(TGL* self, std::int32_t unused, float factor);
std::int32_t opDrawBitmap(TGL* self, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          std::uint32_t bitmap, std::int32_t sourceX, std::int32_t sourceY, float alpha);
std::int32_t opDrawText(TGL* self, const std::uint8_t* text);
void opDrawOffsetMesh(TGL* self, const std::uint8_t* mesh, const std::uint8_t* position);

// textures.cpp
std::int32_t opSetTexture(TGL* self, std::uint8_t* texture, std::int32_t load);

// Texturing and material state (draw.cpp).
void setTexturing(TGL* self, bool on);
// The object holds its current material as a bare address, so a record has to stay in place for as
// long as it is current.
void selectMaterial(TGL* self, const std::uint8_t* material);

}  // namespace glbridge
