// The 3D device where no GL is built in: opening always fails with noContext,
// so the display reports no 3D device and programs run their 2D parts.
#include "runtime/platform/device3d.h"

namespace vantor::platform::device3d {

namespace {
// info() hands out a reference, so it needs an object that outlives the call. Nothing in this
// namespace writes to it.
Info none;
}

bool open(int32_t, int32_t) { return false; }
bool isOpen() { return false; }
std::vector<std::string> renderers() { return {}; }
// No state is kept, so the answer is the same before open(), after it fails and after close().
Fault fault() { return Fault::noContext; }
const Info& info() { return none; }
void close() {}
void setViewport(const Viewport&) {}
void setTransform(Transform, const Matrix&) {}
void setState(State, uint32_t) {}
void setState(State, float) {}
uint32_t state(State) { return 0; }
void setLight(int, const Light&) {}
void setMaterial(const Material&) {}
// Here 0 is the id that every create function returns. The update, release and draw functions
// ignore the id they are given, so a caller that carries on with 0 gets no effect.
TextureId createTexture(const Surface&, bool) { return 0; }
bool updateTexture(TextureId, const Surface&, bool) { return false; }
void releaseTexture(TextureId) {}
void setTexture(TextureId) {}
BufferId createVertexBuffer(std::span<const Vertex>) { return 0; }
bool updateVertexBuffer(BufferId, size_t, std::span<const Vertex>) { return false; }
BufferId createIndexBuffer(std::span<const uint16_t>) { return 0; }
bool updateIndexBuffer(BufferId, size_t, std::span<const uint16_t>) { return false; }
void releaseBuffer(BufferId) {}
void drawIndexed(BufferId, BufferId, size_t, size_t) {}
bool stream(std::span<const Vertex>, std::span<const uint32_t>) { return false; }
void drawStream(size_t, size_t) {}
void clear(bool, uint32_t, bool, float) {}
bool uploadPicture(const Surface&) { return false; }
// The surface is not written to: on false it still holds what the caller put there.
bool readBack(Surface&) { return false; }
uint64_t callCount() { return 0; }

}  // namespace vantor::platform::device3d
