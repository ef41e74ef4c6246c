// File channels 1-32: binary values and CR LF lines, read or written one
// channel at a time. Data files are raw little-endian values with no header.
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/core/dispatch.h"
#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/strings.h"
#include "runtime/files/files.h"
#include "runtime/files/media_pack.h"
#include "runtime/platform/files.h"
#include "runtime/platform/filesystem.h"

namespace vantor::files {

namespace {

namespace fs = platform::filesystem;
namespace disk = platform::files;
namespace pack = files::pack;
using core::intOperand;
using core::operand;
using core::raiseWarning;

static_assert(std::endian::native == std::endian::little, "data files are little-endian");

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct Channel {
    std::unique_ptr<std::FILE, FileCloser> file;
    bool endOfFile = false;
};

constexpr int kChannels = 32;
std::array<Channel, kChannels + 1> channels;  // index 0 unused

// The channel for a number, raising 8213 outside 1-32.
Channel* numbered(int32_t n) {
    if (n < 1 || n > kChannels) {
        raiseWarning(8213);
        return nullptr;
    }
    return &channels[n];
}

// An open channel, raising 8213 or 8204.
Channel* openChannel(int32_t n) {
    Channel* ch = numbered(n);
    if (ch && !ch->file) {
        raiseWarning(8204);
        return nullptr;
    }
    return ch;
}

// Every read starts at the channel's position, also after it once met the end:
// bytes another channel has written since are seen (stdio would keep its
// end-of-file flag and read nothing more).
void readFromHere(std::FILE* f) { std::clearerr(f); }

// Reads up to `width` bytes; 8211 on a failed read, end-of-file flag when
// nothing came. Missing bytes read as zero.
uint32_t readValue(Channel& ch, size_t width) {
    unsigned char bytes[4] = {};
    readFromHere(ch.file.get());
    const size_t got = std::fread(bytes, 1, width, ch.file.get());
    if (got < width && std::ferror(ch.file.get())) {
        std::clearerr(ch.file.get());
        raiseWarning(8211);
    }
    if (got == 0) ch.endOfFile = true;
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void writeBytes(Channel& ch, const void* data, size_t n) {
    if (n == 0) return;
    if (std::fwrite(data, 1, n, ch.file.get()) != n) {
        std::clearerr(ch.file.get());
        raiseWarning(8212);
    }
}

void writeValue(Channel& ch, uint32_t v, size_t width) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    writeBytes(ch, bytes, width);
}

std::FILE* openFile(const std::string& path, bool forWriting) {
    if (path.empty()) return nullptr;
    std::FILE* f = std::fopen(path.c_str(), forWriting ? "wbx" : "rb");
    if (!f) return nullptr;
    // Writes reach the file at once, as unbuffered Windows writes do, so another
    // channel can read them back before this one is closed.
    if (forWriting) std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

void openToRead() {
    const int32_t n = intOperand();
    const std::string name = core::stringOf(operand());
    Channel* ch = numbered(n);
    if (!ch) return;
    if (ch->file) return raiseWarning(8203);
    if (!pack::fileExists(name)) return raiseWarning(105);
    // The open uses the name as given: a file only in the media pack fails here.
    ch->endOfFile = false;
    const std::string path = disk::resolvePath(name);
    if (fs::isDirectory(path)) return raiseWarning(8201);
    ch->file.reset(openFile(path, false));
    if (!ch->file) raiseWarning(8201);
}

void openToWrite() {
    const int32_t n = intOperand();
    const std::string name = core::stringOf(operand());
    Channel* ch = numbered(n);
    if (!ch) return;
    if (ch->file) return raiseWarning(8203);
    if (pack::fileExists(name)) return raiseWarning(106);
    ch->endOfFile = false;
    ch->file.reset(openFile(disk::resolvePath(name), true));
    if (!ch->file) raiseWarning(8202);
}

void closeFile() {
    if (Channel* ch = openChannel(intOperand())) {
        ch->file.reset();
        ch->endOfFile = false;
    }
}

template <size_t Width>
void readInteger() {
    const int32_t n = intOperand();
    core::Cell& var = operand();
    if (Channel* ch = openChannel(n)) var.i = static_cast<int32_t>(readValue(*ch, Width));
}

void readFloat() {
    const int32_t n = intOperand();
    core::Cell& var = operand();
    if (Channel* ch = openChannel(n)) var.f = std::bit_cast<float>(readValue(*ch, 4));
}

void readString() {
    const int32_t n = intOperand();
    core::Cell& var = operand();
    Channel* ch = openChannel(n);
    if (!ch) return;
    std::FILE* f = ch->file.get();
    readFromHere(f);
    std::string line;
    for (;;) {
        const int c = std::fgetc(f);
        if (c == EOF) {
            if (std::ferror(f)) {
                std::clearerr(f);
                return raiseWarning(8211);
            }
            ch->endOfFile = true;
            break;
        }
        if (c < 32) {
            if (c == 13 && std::fgetc(f) == EOF && std::ferror(f)) {
                std::clearerr(f);
                return raiseWarning(8211);
            }
            break;
        }
        // Lines longer than a string holds keep their first 255 characters.
        if (line.size() < core::kMaxString) line += static_cast<char>(c);
    }
    core::storeString(var, line);
}

template <size_t Width>
void writeInteger() {
    const int32_t n = intOperand();
    const int32_t v = intOperand();
    if (Channel* ch = openChannel(n)) writeValue(*ch, static_cast<uint32_t>(v), Width);
}

void writeFloat() {
    const int32_t n = intOperand();
    const float v = core::floatOperand();
    if (Channel* ch = openChannel(n)) writeValue(*ch, std::bit_cast<uint32_t>(v), 4);
}

void writeString() {
    const int32_t n = intOperand();
    const std::string_view text = core::viewOf(operand());
    Channel* ch = openChannel(n);
    if (!ch) return;
    writeBytes(*ch, text.data(), text.size());
    writeBytes(*ch, "\r\n", 2);
}

void fileOpen() {
    core::Cell& result = operand();
    if (Channel* ch = numbered(intOperand())) result.i = ch->file ? 1 : 0;
}

void fileEnd() {
    core::Cell& result = operand();
    if (Channel* ch = numbered(intOperand())) result.i = ch->endOfFile ? 1 : 0;
}

constexpr core::HandlerEntry kHandlers[] = {
    {8041, openToRead},      {8042, openToWrite},     {8043, closeFile},       {8051, readInteger<1>},
    {8052, readInteger<2>},  {8053, readInteger<4>},  {8054, readInteger<4>},  {8055, readFloat},
    {8056, readString},      {8061, writeInteger<1>}, {8062, writeInteger<2>}, {8063, writeInteger<4>},
    {8064, writeInteger<4>}, {8065, writeFloat},      {8066, writeString},     {8124, fileOpen},
    {8125, fileEnd},
};

}  // namespace

core::HandlerTable fileChannelHandlers() { return kHandlers; }

void resetFileChannels() {
    for (Channel& ch : channels) {
        ch.file.reset();
        ch.endOfFile = false;
    }
}

}  // namespace vantor::files
