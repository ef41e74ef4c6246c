// Windows-style paths resolved against the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runtime/platform/files.h"
#include "tests/unit/scratch_dir.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using platform::files::resolvePath;

// Each test gets a fresh tree whose names mix upper and lower case, and starts inside it, so a
// relative name in a test is looked up from the scratch directory.
class ResolvePath : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "Media" / "Sounds");
        fs::create_directories(root / "exact");
        // Beside exact this must be a second directory, so the tests need a file system that tells
        // upper from lower case. With both present, "exact" finds itself, while "Exact" matches
        // neither exactly and gets EXACT, which sorts first.
        fs::create_directories(root / "EXACT");
        std::ofstream(root / "Media" / "Sounds" / "Boom.WAV") << "x";
        std::ofstream(root / "Media" / "readme.txt") << "x";
        scratch.enter();
    }
    test::ScratchDir scratch{"vantor-paths"};
    // Members are initialised in the order they are declared, so this has to stay below scratch.
    const fs::path root = scratch.path();
};

TEST_F(ResolvePath, RelativeNames) {
    struct Case {
        const char* given;
        const char* expected;
    } cases[] = {
        {"media\\sounds\\boom.wav", "Media/Sounds/Boom.WAV"},
        {"MEDIA/SOUNDS/BOOM.WAV", "Media/Sounds/Boom.WAV"},
        {"Media\\Sounds\\Boom.WAV", "Media/Sounds/Boom.WAV"},
        {"media\\\\readme.txt", "Media/readme.txt"},                    // doubled separator
        {"media\\new.txt", "Media/new.txt"},                            // new file in a found directory
        {"media\\newdir\\Sounds\\x.wav", "Media/newdir/Sounds/x.wav"},  // nothing below a miss is changed
        {"exact", "exact"},                                             // an exact name wins over others
        {"Exact", "EXACT"},                                             // else the first in name order
        {".\\media\\..\\Media\\readme.txt", "./Media/../Media/readme.txt"},
        {"c:media\\readme.txt", "Media/readme.txt"},  // drive-relative
        {"media\\", "Media/"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(resolvePath(c.given), c.expected) << c.given;
}

TEST_F(ResolvePath, DriveLettersAndAbsoluteNamesStartAtTheRoot) {
    const std::string abs = root.string();
    // With a root of /tmp/x, the loop below turns this into C:\tmp\x.
    std::string windows = "C:" + abs;
    for (char& ch : windows) {
        if (ch == '/') ch = '\\';
    }
    // Only the drive letter is dropped. The directories leading to the scratch directory are
    // resolved too and must come back unchanged.
    EXPECT_EQ(resolvePath(windows + "\\MEDIA\\sounds\\boom.wav"), abs + "/Media/Sounds/Boom.WAV");
    EXPECT_EQ(resolvePath("d:\\"), "/");
    EXPECT_EQ(resolvePath(abs + "/media/README.TXT"), abs + "/Media/readme.txt");
}

}  // namespace
}  // namespace vantor
