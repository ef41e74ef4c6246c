/*
 * Plays the host's part in the tests: it loads the driver library once, hands out driver objects
 * wired to the callbacks below, and lays out the packed records that the driver is given by
 * address. Addresses are stored in four bytes, so the code relies on a process whose pointers fit
 * in 32 bits. A record holds bare addresses and owns nothing it points at, so the object behind it
 * has to outlive every call that uses it. The callbacks share two globals among all drivers:
 * messages grows with each text sent, and settings supplies the answers.
 */
#include "test_host.h"

#include <GL/gl.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace host {

std::vector<std::string> messages;
std::map<std::int32_t, std::int32_t> settings;

// The text is copied into a string, so the caller's buffer may be reused afterwards; it must not
// be null.
extern "C" void onMessage(const char* text) { messages.emplace_back(text); }

// A code without an entry answers 0. Using find instead of operator[] keeps a query from adding
// entries to the map.
extern "C" std::int32_t onSetting(std::int32_t which, std::int32_t) {
    auto it = settings.find(which);
    return it == settings.end() ? 0 : it->second;
}

namespace {

// F must be the exact function pointer type of the export, since the cast is unchecked. A missing
// name aborts the test program here, before a null pointer could be called.
template <class F>
F lookUp(void* handle, const char* name) {
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        std::fprintf(stderr, "glbridge has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(symbol);
}

}  // namespace

// The static is filled on the first call and shared afterwards. The library is not unloaded here,
// so the function pointers stay valid for later tests.
const Library& library() {
    static Library loaded = [] {
        Library lib;
        // RTLD_NOW makes unresolved functions fail at this point and not in the middle of a test;
        // RTLD_LOCAL keeps the library's symbols out of the global scope, so they are reached
        // through the handle.
        lib.handle = dlopen(GLBRIDGE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!lib.handle) {
            std::fprintf(stderr, "cannot load %s: %s\n", GLBRIDGE_LIBRARY, dlerror());
            std::abort();
        }
        lib.getDriver = lookUp<GetDriverFunction>(lib.handle, "GetDriver");
        lib.getDriverVersion = lookUp<GetDriverVersionFunction>(lib.handle, "GetDriverVersion");
        lib.createWindow = lookUp<GlBridgeCreateWindowFunction>(lib.handle, "GlBridgeCreateWindow");
        lib.createScreenWindow = lookUp<GlBridgeCreateScreenWindowFunction>(lib.handle, "GlBridgeCreateScreenWindow");
        lib.destroyWindow = lookUp<GlBridgeDestroyWindowFunction>(lib.handle, "GlBridgeDestroyWindow");
        lib.createDibSection = lookUp<GlBridgeCreateDibSectionFunction>(lib.handle, "GlBridgeCreateDibSection");
        lib.deleteObject = lookUp<GlBridgeDeleteObjectFunction>(lib.handle, "GlBridgeDeleteObject");
        return lib;
    }();
    return loaded;
}

// The returned Driver is a bare address: copies refer to the same object, and dropping one
// releases nothing.
Driver newDriver() {
    Driver driver;
    driver.object = static_cast<std::uint8_t*>(library().getDriver(0));
    driver.setField<std::uint32_t>(24, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&onMessage)));
    driver.setField<std::uint32_t>(28, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&onSetting)));
    return driver;
}

std::unique_ptr<Bytes> makeView(float nearDepth, float farDepth) {
    auto view = std::make_unique<Bytes>(720);
    // Near fills bytes 691 to 694 and far starts right after. The offsets are unaligned, which
    // works because put copies bytes.
    view->put(691, nearDepth).put(695, farDepth);
    return view;
}

// Works from the leaves up: the arrays come first, then the records holding their addresses, then
// the mesh record. Later edits to the lists are not seen, and a second call frees the earlier main
// records, so pointers from the first one no longer hold.
const std::uint8_t* Mesh::build() {
    // The extra byte keeps the buffer non-empty, so a mesh without vertices still gets a real
    // address; the other arrays do the same.
    vertexRecords_ = std::make_unique<Bytes>(vertices.size() * 37 + 1);
    vectorRecords_ = std::make_unique<Bytes>(vertices.size() * 12 + 1);
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const Vertex& v = vertices[i];
        // Vertex 2 starts at 2 * 37 = 74, so its colour is at 91 and its x at 99. The position is
        // stored again as a plain 12-byte vector below.
        vertexRecords_->put(i * 37 + 17, v.colour).put(i * 37 + 25, v.x).put(i * 37 + 29, v.y).put(i * 37 + 33, v.z);
        vectorRecords_->put(i * 12, v.x).put(i * 12 + 4, v.y).put(i * 12 + 8, v.z);
    }
    uvRecords_ = std::make_unique<Bytes>(uv.size() * 4 + 1);
    for (std::size_t i = 0; i < uv.size(); ++i) uvRecords_->put(i * 4, uv[i]);

    // An index outside the vertex list, negative ones included, gives a null pointer, while the
    // record still keeps the raw index. A mesh with a bad corner can therefore be built.
    auto vertexAddress = [&](std::int32_t index) -> const void* {
        return index >= 0 && static_cast<std::size_t>(index) < vertices.size() ? vertexRecords_->data() + index * 37
                                                                               : nullptr;
    };
    triangleRecords_ = std::make_unique<Bytes>(triangles.size() * 66 + 1);
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const Triangle& t = triangles[i];
        const std::size_t base = i * 66;
        // The width of each field comes from the argument's type: the 16-bit flags fill bytes 24
        // and 25, and the material pointer follows at 26.
        triangleRecords_->put(base + 16, t.colour).put(base + 24, t.flags).putPointer(base + 26, t.material);
        for (int j = 0; j < 3; ++j) {
            // Corner 2 has its index at 38, its coordinate index at 50 and its vertex pointer at
            // 62, which ends exactly at the 66-byte stride.
            triangleRecords_->put(base + 30 + 4 * j, t.corners[j]).put(base + 42 + 4 * j, t.coords[j]);
            triangleRecords_->putPointer(base + 54 + 4 * j, vertexAddress(t.corners[j]));
        }
    }
    polygonRecords_ = std::make_unique<Bytes>(polygons.size() * 44 + 1);
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        const Polygon& p = polygons[i];
        const std::size_t base = i * 44;
        auto indices = std::make_unique<Bytes>(p.corners.size() * 4 + 1);
        auto coords = std::make_unique<Bytes>(p.corners.size() * 4 + 1);
        auto pointers = std::make_unique<Bytes>(p.corners.size() * 4 + 1);
        for (std::size_t j = 0; j < p.corners.size(); ++j) {
            indices->put(j * 4, p.corners[j]);
            // A polygon with fewer coordinate indices than corners gets index 0 for the rest.
            coords->put(j * 4, j < p.coords.size() ? p.coords[j] : 0);
            pointers->putPointer(j * 4, vertexAddress(p.corners[j]));
        }
        polygonRecords_->put(base + 16, p.colour).put(base + 24, p.flags).putPointer(base + 26, p.material);
        // The count has two bytes between the material pointer and the array pointers, so a
        // polygon can have at most 32767 corners.
        polygonRecords_->put(base + 30, static_cast<std::int16_t>(p.corners.size()));
        polygonRecords_->putPointer(base + 32, indices->data()).putPointer(base + 36, coords->data());
        polygonRecords_->putPointer(base + 40, pointers->data());
        // Moving the owners leaves the heap bytes where they are, so the addresses just written
        // stay valid even when this vector grows.
        cornerArrays_.push_back(std::move(indices));
        cornerArrays_.push_back(std::move(coords));
        cornerArrays_.push_back(std::move(pointers));
    }

    record_ = std::make_unique<Bytes>(640);
    // The casts fix each count at four bytes; a wider size_t would make put overwrite the field
    // that follows.
    record_->put<std::uint32_t>(31, static_cast<std::uint32_t>(vertices.size()));
    record_->put<std::uint32_t>(39, static_cast<std::uint32_t>(triangles.size()));
    record_->put<std::uint32_t>(43, static_cast<std::uint32_t>(polygons.size()));
    record_->putPointer(47, vectorRecords_->data()).putPointer(51, uvRecords_->data());
    record_->putPointer(600, vertexRecords_->data()).putPointer(608, triangleRecords_->data());
    record_->putPointer(612, polygonRecords_->data());
    record_->put(632, firstTransparentTriangle).put(636, firstTransparentPolygon);
    return record_->data();
}

// The texture may be null, which stores address 0.
std::unique_ptr<Bytes> makeMaterial(const void* texture, std::uint8_t flags, float alpha, std::uint32_t lineColour) {
    auto material = std::make_unique<Bytes>(200);
    material->put(35, flags).putPointer(39, texture);
    material->put(55, 1.0f).put(59, 1.0f).put(63, 0.0f).put(67, 0.0f);
    material->put(175, lineColour).put(195, alpha);
    return material;
}

namespace {

// The stride is in bytes and covers the row padding. The pixels start zeroed, so padding the
// callers do not write stays 0.
std::unique_ptr<Texture> makeRecord(int width, int height, int bits, std::size_t stride) {
    auto texture = std::make_unique<Texture>();
    texture->pixels.assign(stride * static_cast<std::size_t>(height), 0);
    texture->header.put<std::uint32_t>(0, 40).put<std::int32_t>(4, width).put<std::int32_t>(8, height);
    texture->header.put<std::uint16_t>(12, 1).put<std::uint16_t>(14, static_cast<std::uint16_t>(bits));
    // These addresses point into the same Texture. Moving the unique_ptr keeps them valid, but a
    // copied Texture would still refer to the original, and resizing pixels could leave the record
    // with a stale address.
    texture->record.putPointer(26, texture->header.data()).putPointer(30, texture->pixels.data());
    texture->record.put<std::int32_t>(34, width).put<std::int32_t>(38, height);
    texture->record.put<std::int32_t>(50, static_cast<std::int32_t>(stride));
    return texture;
}

}  // namespace

std::unique_ptr<Texture> makeTexture(int width, int height, int bits, std::uint32_t (*colour)(int x, int y)) {
    const std::size_t bytes = static_cast<std::size_t>(bits / 8);
    // Rounds the row up to a multiple of 4: five pixels at 24 bits are 15 bytes, and 18 with the
    // low two bits cleared gives 16.
    const std::size_t stride = (static_cast<std::size_t>(width) * bytes + 3) & ~std::size_t{3};
    auto texture = makeRecord(width, height, bits, stride);
    // Rows in memory order; the first row is the one GL takes as t = 0.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t c = colour(x, y);
            std::uint8_t* p =
                texture->pixels.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * bytes;
            p[0] = c & 0xFF;          // blue
            p[1] = (c >> 8) & 0xFF;   // green
            p[2] = (c >> 16) & 0xFF;  // red
            if (bytes == 4) p[3] = 0xFF;
        }
    return texture;
}

std::unique_ptr<Texture> makePalettedTexture(int width, int height, const std::vector<std::uint32_t>& palette,
                                             std::uint8_t (*index)(int x, int y)) {
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    auto texture = makeRecord(width, height, 8, stride);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            texture->pixels[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] = index(x, y);
    // All 256 entries exist even for a short palette, and those not given stay black. The list
    // must not hold more than 256 colours, as the loop writes without a bound.
    texture->palette.assign(256 * 4, 0);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        texture->palette[i * 4] = palette[i] & 0xFF;
        texture->palette[i * 4 + 1] = (palette[i] >> 8) & 0xFF;
        texture->palette[i * 4 + 2] = (palette[i] >> 16) & 0xFF;
    }
    // The palette has its final size by now, so its address will hold. Textures from makeTexture
    // leave this field at 0.
    texture->record.putPointer(58, texture->palette.data());
    return texture;
}

// Needs a current GL context. GL counts rows from the bottom, so y = 0 in a window 100 high reads
// row 99. The buffer starts at zero, so a read that fails comes back as black.
std::uint32_t pixelAt(int x, int y, int windowHeight) {
    std::uint8_t rgba[4] = {};
    glReadPixels(x, windowHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return static_cast<std::uint32_t>(rgba[0]) << 16 | static_cast<std::uint32_t>(rgba[1]) << 8 | rgba[2];
}

}  // namespace host
