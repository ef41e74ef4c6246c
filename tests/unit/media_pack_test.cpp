// The media pack reader: which files count as packed, refusal of damaged packs,
// and the lookups with their virtual files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "runtime/files/media_pack.h"
#include "runtime/platform/files.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
namespace pack = files::pack;
using Bytes = std::vector<uint8_t>;

// Builds packed executables in memory and checks how the pack reader accepts, refuses and searches
// them. A packed file is an executable, then its entries, then a four-byte trailer holding the
// offset where the entries start. The format tests hand such bytes straight to pack::parse, while
// the lookup tests install a parsed pack as global state and query it by name. A successful lookup
// writes the entry to a virtual file in the temporary directory and replaces the requested name
// with that file's path. Tests that use this directory remove it again at their end.
Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// This test's own executable: a real ELF file that carries no pack.
const Bytes& selfImage() {
    // Read once and returned by reference, so that separate calls to selfImage() give iterators
    // into the same vector, as the truncated ELF case needs.
    static const Bytes bytes = readAll("/proc/self/exe");
    return bytes;
}

// Low byte first: 0x300 is written as 00 03 00 00.
void putU32(Bytes& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
}

// Raw entry bytes, so that damaged entries can be written too.
void putEntry(Bytes& out, std::string_view name, std::string_view data, uint32_t nameLength, uint32_t dataLength) {
    // Both lengths are written as given and not checked against the strings. A sound entry counts
    // the closing NUL in its name length but has no NUL after its data.
    putU32(out, nameLength);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    putU32(out, dataLength);
    out.insert(out.end(), data.begin(), data.end());
}

struct File {
    std::string name, data;
};

// For tinyPe() and one entry {"a", "b"} the entry takes 4 + 2 + 4 + 1 = 11 bytes, so the file has
// 0x300 + 11 + 4 = 783 bytes and its trailer holds 0x300.
Bytes packed(const Bytes& executable, const std::vector<File>& files) {
    Bytes out = executable;
    for (const File& f : files) putEntry(out, f.name, f.data, uint32_t(f.name.size() + 1), uint32_t(f.data.size()));
    putU32(out, uint32_t(executable.size()));
    return out;
}

// A minimal PE file: headers, one section of 0x100 raw bytes at 0x200.
Bytes tinyPe() {
    Bytes b(0x300, 0);
    b[0] = 'M';
    b[1] = 'Z';
    // The field at 0x3C gives the offset of the PE signature.
    b[0x3C] = 0x40;
    std::memcpy(&b[0x40], "PE\0\0", 4);
    b[0x44 + 2] = 1;   // one section
    b[0x44 + 16] = 0;  // no optional header
    // The signature takes 4 bytes from 0x40 and the file header 20 from 0x44. With no optional
    // header the section table follows at once, at 0x58.
    const size_t section = 0x44 + 20;
    b[section + 16] = 0x00;
    b[section + 17] = 0x01;  // SizeOfRawData 0x100
    b[section + 20] = 0x00;
    b[section + 21] = 0x02;  // PointerToRawData 0x200
    return b;
}

TEST(MediaPackFormat, ExecutableImageEnds) {
    EXPECT_EQ(pack::executableImageEnd(selfImage()), selfImage().size());
    // The end comes from the section: raw data at 0x200 plus 0x100 bytes.
    EXPECT_EQ(pack::executableImageEnd(tinyPe()), 0x300u);
    Bytes truncatedPe = tinyPe();
    // 0x50 lies past the signature but before the section table at 0x58, so the end of the image
    // cannot be worked out.
    truncatedPe.resize(0x50);  // section table beyond the file
    EXPECT_FALSE(pack::executableImageEnd(truncatedPe));
    Bytes truncatedElf(selfImage().begin(), selfImage().begin() + 100);
    EXPECT_FALSE(pack::executableImageEnd(truncatedElf));
    // Starts with neither the PE nor the ELF signature.
    EXPECT_FALSE(pack::executableImageEnd(Bytes{'V', 'T', 'R', 0}));
}

TEST(MediaPackFormat, BareExecutablesHaveNoPack) {
    std::string why;
    EXPECT_FALSE(pack::parse(selfImage(), &why));
    EXPECT_EQ(why, "no media pack");
    EXPECT_FALSE(pack::parse(tinyPe()));
}

TEST(MediaPackFormat, EntriesParseInOrderWithLowerCaseNames) {
    // The same entries must parse behind both kinds of executable, whose image ends are found in
    // different ways.
    for (const Bytes& exe : {selfImage(), tinyPe()}) {
        const Bytes file = packed(exe, {{"C:\\Temp\\_exefile.dat", "IMAGE"}, {"Data\\Level1.TXT", "abc"}, {"e", ""}});
        std::optional<pack::Pack> p = pack::parse(file);
        ASSERT_TRUE(p);
        ASSERT_EQ(p->entries.size(), 3u);
        EXPECT_EQ(p->entries[0].name, "c:\\temp\\_exefile.dat");
        EXPECT_EQ(p->entries[1].name, "data\\level1.txt");
        const pack::Entry& e = p->entries[1];
        // Entry offsets count from the start of the pack's block, not from the start of the file.
        EXPECT_EQ(std::string(p->block.begin() + e.offset, p->block.begin() + e.offset + e.length), "abc");
        EXPECT_EQ(p->entries[2].length, 0u);
    }
    // A trailer right after the executable: a pack with no entries.
    std::optional<pack::Pack> empty = pack::parse(packed(tinyPe(), {}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->entries.empty());
}

TEST(MediaPackFormat, DamagedPacksAreRefused) {
    const Bytes exe = tinyPe();
    // Writes one entry with chosen length fields. For the default name and data the right values
    // are 6 and 3, so a data length of 4 already runs one byte into the trailer.
    const auto withEntry = [&](uint32_t nameLength, uint32_t dataLength, std::string name = "a.bmp",
                               std::string data = "xyz") {
        Bytes out = exe;
        putEntry(out, name, data, nameLength, dataLength);
        putU32(out, uint32_t(exe.size()));
        return out;
    };
    Bytes stray = packed(exe, {{"a", "b"}});
    // Inserting before the last four bytes keeps the trailer at the end of the file, where it is
    // looked for.
    stray.insert(stray.end() - 4, {1, 2});  // bytes between the last entry and the trailer
    Bytes shortTail = packed(exe, {});
    shortTail.insert(shortTail.end() - 4, {0, 0, 0});  // too short for a name length
    Bytes trailerLow = packed(exe, {{"a", "b"}});
    trailerLow[trailerLow.size() - 4] = 0xFF;  // offset inside the executable image
    Bytes trailerHigh = packed(exe, {{"a", "b"}});
    // Turns 0x300 into 0x301, one byte past the image end though still within the file.
    trailerHigh[trailerHigh.size() - 4] += 1;
    Bytes trailerHuge = packed(exe, {{"a", "b"}});
    std::fill(trailerHuge.end() - 4, trailerHuge.end(), 0xFF);
    const std::string longName(256, 'n');  // 257 bytes with the NUL

    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"data length past the pack", withEntry(6, 4)},
        {"data length far past the file", withEntry(6, 0xFFFFFFF0u)},
        {"name length past the pack", withEntry(0x7FFFFFFF, 3)},
        {"name length zero", withEntry(0, 3)},
        {"name longer than 256 bytes", withEntry(257, 3, longName)},
        {"stray bytes before the trailer", stray},
        {"partial entry header", shortTail},
        {"trailer inside the image", trailerLow},
        {"trailer past the image end", trailerHigh},
        {"trailer past the file", trailerHuge},
        {"file shorter than a trailer", Bytes(exe.begin(), exe.begin() + 0x300)},
    };
    // The reason argument is left out here, so the cases check refusal and not its wording.
    for (const Case& c : cases) EXPECT_FALSE(pack::parse(c.file)) << c.what;
    // The longest allowed name still parses.
    EXPECT_TRUE(pack::parse(withEntry(256, 3, std::string(255, 'n'))));
}

// Installs one pack for each test. The names differ in case, folders and a leading backslash, and
// one name occurs twice, so that each matching rule has an entry to show it.
class MediaPackLookup : public ::testing::Test {
protected:
    void SetUp() override {
        std::optional<pack::Pack> p = pack::parse(packed(tinyPe(), {
                                                                       {"_exefile.dat", "IMAGE"},
                                                                       {"b.MID", "music"},
                                                                       {"data\\level1.txt", "level one"},
                                                                       {"level2.txt", "level two"},
                                                                       {"textures\\Wood.bmp", "wood"},
                                                                       {"\\lead.bmp", "lead"},
                                                                       {"twice.dat", "first copy"},
                                                                       {"TWICE.DAT", "second copy"},
                                                                   }));
        ASSERT_TRUE(p);
        // The pack moves into the reader's global state, which the lookups search until release().
        pack::install(std::move(*p));
        ASSERT_FALSE(platform::files::tempDir().empty());
    }
    void TearDown() override {
        // release() leaves the texture's virtual file behind, so the directory is removed after it
        // to clear that one too.
        pack::release();
        platform::files::removeTempDir();
    }
    static std::string contents(const std::string& path) {
        const Bytes b = readAll(path);
        return std::string(b.begin(), b.end());
    }
    // The name depends on the extension alone: "dat" gives `_virtual.dat` in the temporary
    // directory, whatever entry was asked for.
    static std::string virtualFile(const char* ext) {
        return platform::files::tempPath(std::string("_virtual.") + ext);
    }
};

TEST_F(MediaPackLookup, FullNamesMatchInAnyCaseWithEitherSeparator) {
    struct Case {
        const char* request;
        const char* ext;
        const char* data;  // nullptr: not found
    } cases[] = {
        {"b.mid", "mid", "music"},
        {"B.Mid", "mid", "music"},
        {"DATA\\LEVEL1.TXT", "dat", "level one"},
        {"data/level1.txt", "dat", "level one"},
        {"level1.txt", "dat", nullptr},        // the entry has a directory
        {"data\\level2.txt", "dat", nullptr},  // the entry has none
        {"wood.bmp", "dat", nullptr},          // full-name lookup ignores base names
        {"twice.dat", "dat", "first copy"},    // the first entry of a name wins
        {"missing.bmp", "dat", nullptr},
    };
    for (const Case& c : cases) {
        // lookup() takes the path as input and output, so each case works on its own copy. A miss
        // must leave it as it was.
        std::string path = c.request;
        const bool found = pack::lookup(path, c.ext);
        EXPECT_EQ(found, c.data != nullptr) << c.request;
        if (c.data) {
            EXPECT_EQ(path, virtualFile(c.ext)) << c.request;
            EXPECT_EQ(contents(path), c.data) << c.request;
        } else {
            EXPECT_EQ(path, c.request);
        }
    }
}

// Texture names of model files: the request matches the end of an entry's
// name after a backslash (its base name when the request has no folders).
TEST_F(MediaPackLookup, BaseNamesMatchTheEndOfEntryNames) {
    struct Case {
        const char* request;
        const char* data;
    } cases[] = {
        {"wood.bmp", "wood"},          {"WOOD.BMP", "wood"},
        {"level2.txt", "level two"},   {"lead.bmp", nullptr},           // a leading backslash is part of the base name
        {"\\lead.bmp", "lead"},        {"textures\\wood.bmp", "wood"},  // the request's folders end the entry's
        {"Textures/WOOD.bmp", "wood"}, {"xtextures\\wood.bmp", nullptr},
        {"other\\wood.bmp", nullptr},  {"art\\textures\\wood.bmp", nullptr},
        {"ures\\wood.bmp", nullptr},   {"\\wood.bmp", nullptr},
    };
    // A match must begin at the start of a folder or file name: `ures\wood.bmp` is the tail of
    // `textures\wood.bmp` as plain text, but it starts inside a folder name and fails.
    for (const Case& c : cases) {
        std::string path = c.request;
        EXPECT_EQ(pack::lookupBaseName(path, "bmp"), c.data != nullptr) << c.request;
        if (c.data) {
            EXPECT_EQ(contents(path), c.data) << c.request;
        }
    }
}

TEST_F(MediaPackLookup, OneVirtualFilePerExtensionEachLookupReplacingIt) {
    std::string a = "b.mid", b = "level2.txt";
    ASSERT_TRUE(pack::lookup(a, "dat"));
    ASSERT_TRUE(pack::lookup(b, "dat"));
    // Both requests end at the same path, so the first entry's content is gone after the second
    // lookup. A caller must finish with one file before it asks for another of that extension.
    EXPECT_EQ(a, b);
    EXPECT_EQ(contents(a), "level two");
    struct stat st;
    ASSERT_EQ(::stat(platform::files::tempDir().c_str(), &st), 0);
    // The directory is open to its owner and to nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(MediaPackLookup, ExistenceAndSizeChecksWriteTheVirtualFile) {
    EXPECT_EQ(pack::fileExists("Data\\Level1.txt"), 1);
    // The check has a side effect: it replaces whatever the "dat" virtual file held before.
    EXPECT_EQ(contents(virtualFile("dat")), "level one");
    EXPECT_EQ(pack::fileSize("B.MID"), 5);
    EXPECT_EQ(pack::fileExists("not-there.txt"), 0);
    EXPECT_EQ(pack::fileSize("not-there.txt"), 0);
}

TEST_F(MediaPackLookup, ReleaseDeletesTheVirtualFilesExceptTheTextureOne) {
    std::string path;
    ASSERT_TRUE(pack::extractProgramImage(path));
    EXPECT_EQ(contents(path), "IMAGE");
    for (const char* ext : {"avi", "mid"}) {
        // A fresh string for each round, because the lookup overwrites it with the virtual file's
        // path.
        std::string p = "b.mid";
        ASSERT_TRUE(pack::lookup(p, ext));
    }
    std::string texture = "wood.bmp";
    ASSERT_TRUE(pack::lookupBaseName(texture, "bmp"));
    pack::release();
    EXPECT_FALSE(pack::isOpen());
    for (const char* ext : {"dat", "avi", "mid"}) EXPECT_FALSE(fs::exists(virtualFile(ext))) << ext;
    EXPECT_TRUE(fs::exists(virtualFile("bmp")));
    // After release() a name that was in the pack is no longer found.
    std::string p = "b.mid";
    EXPECT_FALSE(pack::lookup(p, "mid"));
}

// Uses no fixture, so it makes its files in the temporary directory and removes them itself.
TEST(MediaPackFile, PackedFileOnDiskIsReadAndBareOneRefused) {
    const std::string dir = platform::files::tempDir();
    const std::string game = dir + "/game", bare = dir + "/bare";
    const Bytes file = packed(selfImage(), {{"_exefile.dat", "IMAGE"}});
    ASSERT_TRUE(platform::files::writeFile(game, file));
    ASSERT_TRUE(platform::files::writeFile(bare, selfImage()));
    std::optional<pack::Pack> p = pack::read(game);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->entries.size(), 1u);
    EXPECT_FALSE(pack::read(bare));
    EXPECT_FALSE(pack::read(dir + "/absent"));
    // The file is mapped, not read: an empty file and a directory are refused too.
    ASSERT_TRUE(platform::files::writeFile(dir + "/empty", {}));
    std::string why;
    EXPECT_FALSE(pack::read(dir + "/empty", &why));
    EXPECT_EQ(why, "not an executable");
    EXPECT_FALSE(pack::read(dir, &why));
    // The directory gets a different reason from the empty file, which can be opened but holds no
    // executable.
    EXPECT_EQ(why, "cannot read the file");
    platform::files::removeTempDir();
    // The directory goes together with the files still in it.
    EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
}  // namespace vantor
