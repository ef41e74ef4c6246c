// Shared by the .X fuzz targets: parse, then run every typed view over every
// node, as the loader would. Nothing may crash; an accepted document must
// hold only what its templates allow.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <span>

#include "runtime/engine3d/xfile/model.h"
#include "runtime/engine3d/xfile/xfile.h"

namespace vantor::xfile::fuzz {

inline void visit(const Node& n, int depth) {
    if (depth > kMaxDepth + 1) std::abort();
    if (n.isReference() && n.target && n.target->isReference()) std::abort();
    if (n.type && n.data.members.size() != n.type->members.size()) std::abort();
    Error e;
    if (n.is("Mesh")) {
        if (auto m = readMesh(n, e)) {
            for (uint32_t i : m->faces.triangles())
                if (i >= m->vertices.size()) std::abort();
        } else if (e.code != ErrorCode::BadData) {
            std::abort();
        }
    }
    if (n.is("AnimationSet")) (void)readAnimationSet(n, e);
    if (n.is("Animation")) (void)readAnimation(n, e);
    if (n.is("FrameTransformMatrix")) (void)readFrameTransform(n, e);
    if (n.is("AnimTicksPerSecond")) (void)readTicksPerSecond(n, e);
    if (n.is("Material")) (void)readMaterial(n, e);
    for (const Node& c : n.children) visit(c, depth + 1);
}

inline void run(std::span<const uint8_t> file) {
    Error error;
    auto doc = parse(file, error);
    if (!doc) {
        if (error.code == ErrorCode::None || error.reason.empty()) std::abort();
        return;
    }
    for (const Node& n : doc->objects) visit(n, 1);
}

}  // namespace vantor::xfile::fuzz
