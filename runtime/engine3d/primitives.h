// The built-in primitive geometries, made in code. Sphere, cube, cylinder,
// plain and cone are about one unit across and centred on the origin; the
// box and the triangle are built from the command's sizes and points. Every
// triangle is clockwise seen from outside (the side drawn with culling on).
#pragma once
#include "runtime/core/dispatch.h"
#include "runtime/engine3d/meshes.h"

namespace vantor::engine3d::primitives {

// Vertex and triangle counts of the unit meshes.
inline constexpr int32_t kSphereVertices = 164, kSphereTriangles = 224;
inline constexpr int32_t kCubeVertices = 32, kCubeTriangles = 12;
inline constexpr int32_t kCylinderVertices = 171, kCylinderTriangles = 96;
inline constexpr int32_t kPlainVertices = 4, kPlainTriangles = 2;
inline constexpr int32_t kConeVertices = 28, kConeTriangles = 48;

MeshRecord box(float width, float height, float depth);
MeshRecord triangle(Vec3 a, Vec3 b, Vec3 c);
MeshRecord sphere();    // diameter 1; 16 segments around Y, 8 bands
MeshRecord cube();      // edge 1
MeshRecord cylinder();  // radius 0.5, height 1 along Y, 24 segments, capped
MeshRecord plain();     // 1 x 1 in the XY plane facing -Z
MeshRecord cone();      // base radius 0.5 at y = -0.5, apex at y = 0.5, 12 segments

// Multiplies every vertex component-wise by `s` (normals unchanged).
void scale(MeshRecord& m, Vec3 s);

core::HandlerTable primitiveHandlers();

}  // namespace vantor::engine3d::primitives

namespace vantor::engine3d::primitives {
// A flat grid in the XZ plane of tilesAcross x tilesDown tiles over width x
// depth from the origin corner; each tile has four vertices of its own.
MeshRecord grid(float width, float depth, int32_t tilesAcross, int32_t tilesDown);
}  // namespace vantor::engine3d::primitives
