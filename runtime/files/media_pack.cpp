/*
 * Finds where an ELF or PE image ends, reads the media pack appended there and serves its entries
 * to file commands as temporary files. Parsing locates the image end, checks the trailer against
 * it, then walks the entries and copies the pack into memory. The lookups share one open pack,
 * which open, install and release replace or clear. A lookup folds the requested name, takes the
 * first matching entry it can write out and returns the written file's path; a miss leaves the
 * caller's path alone, so the disk can be tried next.
 */
#include "runtime/files/media_pack.h"

#include <algorithm>
#include <cstring>

#include "runtime/platform/files.h"

namespace vantor::files::pack {

namespace {

namespace disk = platform::files;

// Unset while no pack is open: lookups then miss and names are resolved on the disk.
std::optional<Pack> current;

// Folds from the highest byte down, so the bytes 34 12 give 0x1234. There is no bounds check: the
// caller must already know that the bytes lie inside `b`.
uint64_t le(std::span<const uint8_t> b, uint64_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}

// Reads `bytes` little-endian bytes at `at` when they lie inside `b`.
bool field(std::span<const uint8_t> b, uint64_t at, int bytes, uint64_t& out) {
    // Testing `at` first keeps the unsigned subtraction from wrapping.
    if (at > b.size() || b.size() - at < uint64_t(bytes)) return false;
    out = le(b, at, bytes);
    return true;
}

// Takes the furthest end among the ELF header, its two tables, the segments and the sections. The
// result can lie past the end of `f`, so callers compare it with the file size.
std::optional<uint64_t> elfEnd(std::span<const uint8_t> f) {
    if (f.size() < 16 || f[5] != 1) return std::nullopt;  // little-endian only
    const bool wide = f[4] == 2;
    if (!wide && f[4] != 1) return std::nullopt;
    const int w = wide ? 8 : 4;
    uint64_t phoff, shoff, phentsize, phnum, shentsize, shnum;
    const uint64_t base = wide ? 0x20 : 0x1C;
    const uint64_t sizes = wide ? 0x36 : 0x2A;
    if (!field(f, base, w, phoff) || !field(f, base + w, w, shoff) || !field(f, sizes, 2, phentsize) ||
        !field(f, sizes + 2, 2, phnum) || !field(f, sizes + 4, 2, shentsize) || !field(f, sizes + 6, 2, shnum))
        return std::nullopt;
    uint64_t end = wide ? 64 : 52;
    const auto table = [&](uint64_t off, uint64_t entsize, uint64_t num, uint64_t minEntry) -> bool {
        // An absent table may have an entry size of zero, so it must return before the division.
        if (num == 0) return true;
        // Once this holds, each entry lies inside the file and is long enough for the fields read
        // from it, which lets the loops below use the unchecked `le`.
        if (entsize < minEntry || off > f.size() || (f.size() - off) / entsize < num) return false;
        end = std::max(end, off + entsize * num);
        return true;
    };
    if (!table(phoff, phentsize, phnum, wide ? 56 : 32) || !table(shoff, shentsize, shnum, wide ? 64 : 40))
        return std::nullopt;
    for (uint64_t i = 0; i < phnum; ++i) {
        const uint64_t ph = phoff + i * phentsize;
        const uint64_t offset = le(f, ph + (wide ? 8 : 4), w), filesz = le(f, ph + (wide ? 32 : 16), w);
        // A 64-bit sum could wrap to a small number and give an end far too low.
        if (offset > UINT64_MAX - filesz) return std::nullopt;
        end = std::max(end, offset + filesz);
    }
    for (uint64_t i = 0; i < shnum; ++i) {
        const uint64_t sh = shoff + i * shentsize;
        if (le(f, sh + 4, 4) == 8) continue;  // SHT_NOBITS occupies no file bytes
        const uint64_t offset = le(f, sh + (wide ? 24 : 16), w), size = le(f, sh + (wide ? 32 : 20), w);
        if (offset > UINT64_MAX - size) return std::nullopt;
        end = std::max(end, offset + size);
    }
    return end;
}

// Follows the offset stored at 0x3C to the PE signature, then takes the furthest end among the
// section table, the headers and the raw section data. As with ELF, the result can exceed the file
// size.
std::optional<uint64_t> peEnd(std::span<const uint8_t> f) {
    uint64_t lfanew, sections, optionalSize;
    if (!field(f, 0x3C, 4, lfanew) || lfanew > f.size() || f.size() - lfanew < 24 ||
        std::memcmp(f.data() + lfanew, "PE\0\0", 4) != 0)
        return std::nullopt;
    const uint64_t coff = lfanew + 4;
    if (!field(f, coff + 2, 2, sections) || !field(f, coff + 16, 2, optionalSize)) return std::nullopt;
    // The section table follows the optional header, whose size varies: with the signature at 128
    // and 240 optional bytes it starts at 132 + 20 + 240 = 392.
    const uint64_t table = coff + 20 + optionalSize;
    if (table > f.size() || (f.size() - table) / 40 < sections) return std::nullopt;
    uint64_t end = table + 40 * sections;
    uint64_t headers;
    // The size of the headers is a 4-byte field at offset 60 of the optional header, hence the
    // minimum of 64.
    if (optionalSize >= 64 && field(f, coff + 20 + 60, 4, headers)) end = std::max(end, headers);
    for (uint64_t i = 0; i < sections; ++i) {
        const uint64_t s = table + 40 * i;
        const uint64_t rawSize = le(f, s + 16, 4), rawPointer = le(f, s + 20, 4);
        // A section without raw data must not move the end, whatever its pointer holds. Both
        // values are 32-bit, so their sum cannot overflow here.
        if (rawSize) end = std::max(end, rawPointer + rawSize);
    }
    return end;
}

// Turns `Misc/Wood.BMP` into `misc\wood.bmp`. Entry names and requests both pass through here, so
// plain comparison is enough afterwards.
std::string normalised(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        else if (c == '/')
            c = '\\';
    }
    return out;
}

// An entry name ends with the request's path: it is the request, or ends with a
// backslash (not its first character) followed by the request. For a request
// without folders that is the entry's base name.
bool endsWithPath(std::string_view name, std::string_view wanted) {
    if (name == wanted) return true;
    // For `textures\wood.bmp` (17 characters) and `wood.bmp` (8) the character checked is at index
    // 8, the backslash; `driftwood.bmp` fails there.
    return name.size() > wanted.size() + 1 && name.ends_with(wanted) && name[name.size() - wanted.size() - 1] == '\\';
}

std::string virtualPath(std::string_view extension) { return disk::tempPath("_virtual." + std::string(extension)); }

// Needs an open pack. `outPath` changes only after the write has succeeded, and entries extracted
// with the same extension share one path.
bool extract(const Entry& e, std::string_view extension, std::string& outPath) {
    if (disk::tempDir().empty()) return false;
    std::string path = virtualPath(extension);
    if (!disk::writeTemporaryFile(path, std::span(current->block).subspan(e.offset, e.length))) return false;
    outPath = std::move(path);
    return true;
}

// An entry that matches but cannot be written is passed over, and the search goes on to the next
// match.
template <typename Match>
bool lookupWith(std::string& path, std::string_view extension, Match match) {
    if (!current) return false;
    const std::string wanted = normalised(path);
    for (const Entry& e : current->entries)
        if (match(e.name, wanted) && extract(e, extension, path)) return true;
    return false;
}

}  // namespace

std::optional<uint64_t> executableImageEnd(std::span<const uint8_t> file) {
    // The literal is split because `E` is a hex digit and would otherwise be read as part of the
    // `\x7F` escape.
    if (file.size() >= 4 && std::memcmp(file.data(),
                                        "\x7F"
                                        "ELF",
                                        4) == 0)
        return elfEnd(file);
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') return peEnd(file);
    return std::nullopt;
}

std::optional<Pack> parse(std::span<const uint8_t> file, std::string* why) {
    const auto fail = [&](const char* reason) -> std::optional<Pack> {
        if (why) *why = reason;
        return std::nullopt;
    };
    const std::optional<uint64_t> imageEnd = executableImageEnd(file);
    if (!imageEnd) return fail("not an executable");
    if (*imageEnd > file.size() || file.size() - *imageEnd < 4) return fail("no media pack");
    const uint64_t trailer = le(file, file.size() - 4, 4);
    if (trailer != *imageEnd) return fail("no media pack");
    const std::span<const uint8_t> block = file.subspan(size_t(trailer));
    // The trailer is not entry data. With a 1000-byte image and one entry of a 6-byte name and 10
    // data bytes, the entry takes 4 + 6 + 4 + 10 = 24 bytes, the trailer holds 1000, the block has
    // 28 bytes and the limit is 24.
    const uint64_t limit = block.size() - 4;
    Pack pack;
    uint64_t at = 0;
    while (at < limit) {
        uint64_t nameLength, dataLength;
        if (!field(block.first(limit), at, 4, nameLength)) return fail("media pack entry runs past the pack");
        at += 4;
        if (nameLength == 0 || nameLength > kMaxNameBytes) return fail("media pack entry name has a bad length");
        if (limit - at < nameLength) return fail("media pack entry runs past the pack");
        const auto* name = reinterpret_cast<const char*>(block.data() + at);
        // Stops at the first NUL, and takes at most 255 characters even if the name field holds
        // none.
        const std::string_view nameView(name, strnlen(name, std::min<uint64_t>(nameLength, kMaxNameBytes - 1)));
        at += nameLength;
        if (!field(block.first(limit), at, 4, dataLength)) return fail("media pack entry runs past the pack");
        at += 4;
        if (limit - at < dataLength) return fail("media pack entry runs past the pack");
        pack.entries.push_back(Entry{normalised(nameView), size_t(at), uint32_t(dataLength)});
        at += dataLength;
    }
    // Copied because `file` may be a mapping that ends when read returns; entry offsets count from
    // the start of this block.
    pack.block.assign(block.begin(), block.end());
    return pack;
}

// Mapped rather than read: the check touches only the headers and the tail,
// so an executable without a pack costs a few pages, not its whole size.
std::optional<Pack> read(const std::string& path, std::string* why) {
    disk::MappedFile file;
    if (!file.open(path)) {
        if (why) *why = "cannot read the file";
        return std::nullopt;
    }
    return parse(file.bytes(), why);
}

Pack fromImage(std::vector<uint8_t> image) {
    Pack pack;
    pack.entries.push_back(Entry{"_exefile.dat", 0, uint32_t(image.size())});
    pack.block = std::move(image);
    return pack;
}

bool open(const std::string& path) {
    // A failed open also drops the pack that was open before.
    current = read(path);
    return current.has_value();
}

void install(Pack pack) { current = std::move(pack); }
bool isOpen() { return current.has_value(); }

bool extractProgramImage(std::string& outPath, std::string* why) {
    const auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    if (!current || current->entries.empty()) return fail("the media pack has no entries");
    if (!extract(current->entries.front(), "dat", outPath))
        return fail("cannot write the program image to the temp directory");
    return true;
}

// Compares the whole name, folders included, unlike lookupBaseName.
bool lookup(std::string& path, std::string_view extension) {
    return lookupWith(path, extension, [](std::string_view name, std::string_view wanted) { return name == wanted; });
}

bool lookupBaseName(std::string& path, std::string_view extension) { return lookupWith(path, extension, endsWithPath); }

std::string locate(std::string_view name, std::string_view extension) {
    std::string path(name);
    // On a miss `path` is unused and the original name goes to the disk, so a packed file wins
    // over one on the disk.
    if (lookup(path, extension)) return path;
    return disk::resolvePath(name);
}

int fileExists(std::string_view name) { return disk::fileSize(locate(name)) >= 0 ? 1 : 0; }

// The disk call's negative failure result becomes 0, so an empty file and a missing one look alike
// here; fileExists tells them apart.
int64_t fileSize(std::string_view name) { return std::max<int64_t>(disk::fileSize(locate(name)), 0); }

void release() {
    if (!disk::tempDir().empty())
        for (const char* ext : {"dat", "avi", "mid"}) disk::removeFile(virtualPath(ext));
    current.reset();
}

}  // namespace vantor::files::pack
