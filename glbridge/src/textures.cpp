// Texture upload and release. Images are uploaded at power-of-two sizes: images of
// another size, and 8-bit images, are expanded and scaled with gluScaleImage first.
#include "driver.h"
#include "logic.h"
#include "operations.h"
#include "platform.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace glbridge {

namespace {

// Gives a host texture record its GL texture and takes it away again. opSetTexture makes the
// driver's context current and calls loadTexture or unloadTexture. loadTexture hangs a
// DriverTexture on the host's record, lets prepareImage choose between the host's own pixels and a
// scaled copy, then uploads level 0. That attached record is the shared state: it marks a texture
// as loaded, so a second load does nothing, and unloading needs it to find the GL name. Both paths
// forget the driver's noted material, because the texture binding may have changed.
constexpr int kLargestImageSide = 16384;

// Rounds up to a multiple of 4, GL's default row alignment: 6 pixels of 3 bytes take 18 bytes and
// become 20.
std::size_t paddedRow(std::size_t bytes) { return (bytes + 3) & ~static_cast<std::size_t>(3); }

// 8-bit rows to 24-bit rows (blue, green, red of each palette entry), rows padded to 4.
std::vector<std::uint8_t> expandPalettedImage(Record texture, int width, int height) {
    Record pixels = readPointer(texture, texture::pixels);
    Record palette = readPointer(texture, texture::palette);
    const std::int32_t stride = readField<std::int32_t>(texture, texture::rowBytes);
    std::vector<std::uint8_t> expanded;
    // An empty result means failure to prepareImage. A stride below the width would make the loop
    // read into the next row and, on the last row, past the image.
    if (!pixels || !palette || stride < width) return expanded;
    const std::size_t rowBytes = paddedRow(static_cast<std::size_t>(width) * 3);
    expanded.assign(rowBytes * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        Record source = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        std::uint8_t* target = expanded.data() + static_cast<std::size_t>(y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            // An index selects a 4-byte entry, so index 2 starts at byte 8; the entry's fourth
            // byte is dropped.
            Record entry = palette + static_cast<std::size_t>(source[x]) * 4;
            target[3 * x] = entry[0];
            target[3 * x + 1] = entry[1];
            target[3 * x + 2] = entry[2];
        }
    }
    return expanded;
}

// Decides the upload of a texture image: either as it stands (false) or scaled into
// record.scaledPixels (true, record width and height set to the scaled size). Sets
// `unusable` for images the driver cannot read.
bool prepareImage(const TGL* self, Record texture, Record header, DriverTexture& record, bool& unusable) {
    // Assume failure: the early returns below leave this set, and only the two successful ends
    // clear it.
    unusable = true;
    const std::int32_t width = readField<std::int32_t>(header, texture::headerWidth);
    // A DIB header marks a top-down image with a negative height; only the number of rows matters
    // here.
    const std::int32_t height = std::abs(readField<std::int32_t>(header, texture::headerHeight));
    const std::uint16_t bits = readField<std::uint16_t>(header, texture::headerBitCount);
    if (width <= 0 || height <= 0 || width > kLargestImageSide || height > kLargestImageSide ||
        (bits != 8 && bits != 24 && bits != 32))
        return false;
    Record pixels = readPointer(texture, texture::pixels);
    if (!pixels) return false;

    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // The smaller of the host's wish and GL's maximum wins. The GL query needs a current context,
    // which opSetTexture provides.
    const int limit = std::min<int>(querySetting(self, setting::maxTextureSize), largest);
    const int targetWidth = textureSide(width, limit);
    const int targetHeight = textureSide(height, limit);
    // 8-bit images are excluded even at a fitting size, because their indices must go through the
    // palette first.
    if (targetWidth == width && targetHeight == height && bits != 8) {
        if (bits == 32) {
            record.format = GL_BGRA_EXT;
            record.components = 4;
        }
        unusable = false;
        return false;
    }

    std::vector<std::uint8_t> expanded;
    const void* source = pixels;
    // Scaling treats the channels separately, so blue-green-red data passed as GL_RGB keeps its
    // byte order and is still uploaded as GL_BGR_EXT.
    GLenum scaleFormat = GL_RGB;
    if (bits == 8) {
        expanded = expandPalettedImage(texture, width, height);
        if (expanded.empty()) return false;
        source = expanded.data();
    } else if (bits == 32) {
        scaleFormat = GL_BGRA_EXT;
        record.format = GL_BGRA_EXT;
        record.components = 4;
    }
    const std::size_t size =
        paddedRow(static_cast<std::size_t>(targetWidth) * static_cast<std::size_t>(record.components)) *
        static_cast<std::size_t>(targetHeight);
    // Ownership passes to the record on success: loadTexture frees the copy right after the
    // upload.
    auto* scaled = static_cast<std::uint8_t*>(std::malloc(size));
    if (!scaled) return false;
    if (gluScaleImage(scaleFormat, width, height, GL_UNSIGNED_BYTE, source, targetWidth, targetHeight, GL_UNSIGNED_BYTE,
                      scaled) != 0) {
        std::free(scaled);
        return false;
    }
    record.scaledPixels = scaled;
    record.width = targetWidth;
    record.height = targetHeight;
    unusable = false;
    return true;
}

void reportUploadError(const TGL* self, GLenum error) {
    char text[64];
    std::snprintf(text, sizeof text, "glTexImage2D failed [Error Code:%d]", static_cast<int>(error));
    sendMessage(self, text);
}

std::int32_t loadTexture(TGL* self, std::uint8_t* texture) {
    if (!texture) {
        sendMessage(self, "GL LoadTexture 00 Error");
        return 0;
    }
    if (readPointer(texture, texture::driverRecord)) return 0;
    // Drops an error left by earlier calls so that it is not blamed on this upload.
    glGetError();
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) return 1;
    auto* record = static_cast<DriverTexture*>(std::calloc(1, sizeof(DriverTexture)));
    if (!record) {
        glDeleteTextures(1, &name);
        return 1;
    }
    record->name = name;
    record->format = GL_BGR_EXT;
    record->components = 3;
    // Attached before the upload, so even a failed load leaves a record that the host must release
    // by unloading.
    writePointer(texture, texture::driverRecord, record);

    glBindTexture(GL_TEXTURE_2D, name);
    // Neither filter uses mipmaps. GL's default minification filter does, and with level 0 alone
    // the texture would be incomplete.
    const GLint filter = querySetting(self, setting::filteredTextures) != 0 ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glGetError();
    record->width = readField<std::int32_t>(texture, texture::width);
    record->height = readField<std::int32_t>(texture, texture::height);
    writeField(texture, texture::uploadedWidth, record->width);
    writeField(texture, texture::uploadedHeight, record->height);

    Record header = readPointer(texture, texture::header);
    bool unusable = true;
    GLenum error = GL_NO_ERROR;
    if (header && prepareImage(self, texture, header, *record, unusable)) {
        glTexImage2D(GL_TEXTURE_2D, 0, record->components, record->width, record->height, 0, record->format,
                     GL_UNSIGNED_BYTE, record->scaledPixels);
        writeField(texture, texture::uploadedWidth, record->width);
        writeField(texture, texture::uploadedHeight, record->height);
        std::free(record->scaledPixels);
        record->scaledPixels = nullptr;
        error = glGetError();
    } else if (!unusable) {
        glTexImage2D(GL_TEXTURE_2D, 0, record->components, readField<std::int32_t>(header, texture::headerWidth),
                     std::abs(readField<std::int32_t>(header, texture::headerHeight)), 0, record->format,
                     GL_UNSIGNED_BYTE, readPointer(texture, texture::pixels));
        error = glGetError();
    } else {
        // No header, no pixels, or a depth other than 8, 24 or 32 bits: nothing to upload.
        error = GL_INVALID_VALUE;
    }
    self->material = nullptr;
    if (error != GL_NO_ERROR) reportUploadError(self, error);
    return 1;
}

std::int32_t unloadTexture(TGL* self, std::uint8_t* texture) {
    if (!texture) return 0;
    auto* record = readPointerAs<DriverTexture>(texture, texture::driverRecord);
    if (!record) return 0;
    // Cleared before the record is freed, so the host keeps no dangling address and a second
    // unload returns 0.
    writePointer(texture, texture::driverRecord, nullptr);
    if (record->name != 0) {
        GLuint name = record->name;
        glDeleteTextures(1, &name);
    } else {
        sendMessage(self, "GL UnloadTexture 03 Error");
    }
    self->material = nullptr;
    std::free(record->scaledPixels);
    std::free(record);
    return 1;
}

}  // namespace

std::int32_t opSetTexture(TGL* self, std::uint8_t* texture, std::int32_t load) {
    // Texture names belong to the driver's context: borrow it for the call.
    const platform::Handle noted = platform::currentContext();
    const bool borrowed = noted != self->context;
    if (borrowed) platform::makeCurrent(self->deviceContext, self->context);
    const std::int32_t result = load != 0 ? loadTexture(self, texture) : unloadTexture(self, texture);
    // If nothing was current, noted is 0 and this call releases the driver's context again.
    if (borrowed) platform::makeCurrent(self->deviceContext, noted);
    return result;
}

}  // namespace glbridge
