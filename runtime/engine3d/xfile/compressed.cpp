// MSZIP bodies of "tzip" and "bzip" files: a 32-bit size of the whole
// uncompressed file (header included), then blocks of a 16-bit uncompressed
// size, a 16-bit compressed size, the signature "CK" and raw deflate data
// whose dictionary is the previous block's output.
#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "runtime/engine3d/xfile/xfile.h"

namespace vantor::xfile {

namespace {

constexpr std::size_t kHeaderBytes = 16;
constexpr std::size_t kMaxBlockBytes = 32768;  // one deflate window

struct Inflater {
    z_stream z{};
    bool ok = inflateInit2(&z, -MAX_WBITS) == Z_OK;
    ~Inflater() {
        if (ok) inflateEnd(&z);
    }
};

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

std::optional<std::vector<uint8_t>> inflateMsZip(std::span<const uint8_t> body, Error& error) {
    auto bad = [&](std::string why) {
        error = {ErrorCode::Compression, std::move(why)};
        return std::nullopt;
    };
    if (body.size() < 4) return bad("compressed file without its size field");
    uint32_t total;
    std::memcpy(&total, body.data(), 4);
    if (total < kHeaderBytes) return bad("stated size " + std::to_string(total) + " is smaller than the header");
    const std::size_t want = total - kHeaderBytes;
    if (want > kMaxFileBytes) return bad("stated size " + std::to_string(total) + " is over the limit");
    std::vector<uint8_t> out;
    // Each block of at least 5 bytes yields at most one window, so the input bounds the output.
    out.reserve(std::min(want, (body.size() / 5 + 1) * kMaxBlockBytes));
    std::size_t pos = 4;
    std::size_t prevStart = 0;
    while (pos < body.size()) {
        if (body.size() - pos < 6) return bad("block header cut short at offset " + std::to_string(pos + kHeaderBytes));
        const std::size_t rawSize = le16(&body[pos]);
        const std::size_t packedSize = le16(&body[pos + 2]);
        pos += 4;
        if (packedSize < 2 || packedSize > body.size() - pos)
            return bad("block of " + std::to_string(packedSize) + " bytes runs past the data");
        if (body[pos] != 'C' || body[pos + 1] != 'K') return bad("block without its \"CK\" signature");
        if (rawSize == 0 || rawSize > kMaxBlockBytes)
            return bad("block size " + std::to_string(rawSize) + " is not 1 to 32768");
        if (out.size() + rawSize > want) return bad("blocks inflate past the stated size");
        Inflater inf;
        if (!inf.ok) return bad("zlib could not start");
        if (out.size() > prevStart) {
            const std::size_t dictSize = out.size() - prevStart;
            if (inflateSetDictionary(&inf.z, out.data() + prevStart, static_cast<uInt>(dictSize)) != Z_OK)
                return bad("zlib refused the previous block as dictionary");
        }
        const std::size_t start = out.size();
        out.resize(start + rawSize);
        inf.z.next_in = const_cast<Bytef*>(&body[pos + 2]);
        inf.z.avail_in = static_cast<uInt>(packedSize - 2);
        inf.z.next_out = out.data() + start;
        inf.z.avail_out = static_cast<uInt>(rawSize);
        const int rc = inflate(&inf.z, Z_FINISH);
        if (rc != Z_STREAM_END || inf.z.avail_out != 0)
            return bad("block at offset " + std::to_string(pos - 4 + kHeaderBytes) + " does not inflate to " +
                       std::to_string(rawSize) + " bytes");
        prevStart = start;
        pos += packedSize;
    }
    if (out.size() != want)
        return bad("inflated " + std::to_string(out.size()) + " bytes, the file states " + std::to_string(want));
    return out;
}

}  // namespace vantor::xfile
