// `vantor`, `vantor run` and the packed-executable start.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/console.h"
#include "runtime/host/cli.h"
#include "runtime/host/main_loop.h"
#include "runtime/host/options.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/files.h"
#include "runtime/platform/process.h"
#include "runtime/platform/window.h"
#include "compiler/compiler.h"

namespace vantor::host {

namespace pack = vantor::files::pack;

namespace {

namespace fs = std::filesystem;

constexpr const char* kRunUsage =
    "usage: vantor run [OPTIONS] PROGRAM [ARGS...]\n"
    "PROGRAM is a source file (.vtr), a program image, or an executable carrying a media pack.\n"
    "ARGS are the program's command line (CL$()).\n"
    "options:\n"
    "  --headless         no visible window; sound rendered into memory; the keyboard is\n"
    "                     standard input (without --input) and the console standard output\n"
    "  --window           run in a window whatever VANTOR.INI says\n"
    "  --frames N         end after N frames, as if the window were closed\n"
    "  --clock virtual    deterministic time (also: --clock real)\n"
    "  --echo             also write console text (PRINT, PRINTC, INPUT) to standard output\n"
    "  --screenshot FILE  write the last presented frame as BMP at exit\n"
    "  --input SCRIPT     inject timed keyboard, character and mouse events (see docs/cli.md)\n";

constexpr const char* kUsage =
    "usage: vantor [COMMAND]\n"
    "  vantor                          run the pack of this executable, or the default demo\n"
    "  vantor run PROGRAM [ARGS...]    run a source file, a program image or a packed executable\n"
    "  vantor build SOURCE -o GAME     make a standalone executable with the program and its media\n"
    "  vantor compile SOURCE -o IMAGE  write a program image\n"
    "  vantor dis IMAGE                disassemble an image\n"
    "Each command takes --help.\n";

// Folds only s, so suffix has to be in lower case: GAME.VTR matches .vtr. The length check keeps
// the index below from going under zero.
bool endsWithFolded(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
    return true;
}

// The command line after the program name as a program expects it: arguments
// separated by spaces, those holding spaces in double quotes.
std::string joinArguments(int argc, char** argv) {
    // An empty argument is written as a pair of quotes, so it keeps its place in the line. The
    // three arguments a b, nothing and c become "a b" "" c.
    std::string line;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!line.empty()) line += ' ';
        const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
        if (quote) line += '"';
        line += arg;
        if (quote) line += '"';
    }
    return line;
}

// Normalizes by text alone, so . and .. parts go away but symbolic links are not resolved. If the
// absolute path cannot be formed, the path is returned as given.
std::string absolute(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// Prepares the pack of PROGRAM: compiled source, an image, or an executable's pack.
bool packFor(const std::string& path, pack::Pack& out) {
    // Source is recognized by its name, the other two kinds by their content. Each failure prints
    // its reason to stderr here, so the caller only has to turn false into an exit code.
    if (endsWithFolded(path, ".vtr")) {
        std::vector<uint8_t> image;
        std::string diagnostics;
        if (!compiler::compileFile(path, image, diagnostics)) {
            std::fputs(diagnostics.c_str(), stderr);
            if (!diagnostics.empty() && diagnostics.back() != '\n') std::fputc('\n', stderr);
            return false;
        }
        out = pack::fromImage(std::move(image));
        return true;
    }
    std::vector<uint8_t> bytes;
    if (!platform::files::readFile(path, bytes)) {
        std::fprintf(stderr, "vantor: cannot read %s\n", path.c_str());
        return false;
    }
    // A file with an executable's structure must carry a readable pack; it is never tried as a
    // bare program image.
    if (pack::executableImageEnd(bytes)) {
        std::string why;
        std::optional<pack::Pack> found = pack::parse(bytes, &why);
        if (!found) {
            std::fprintf(stderr, "vantor: %s: %s\n", path.c_str(), why.c_str());
            return false;
        }
        out = std::move(*found);
        return true;
    }
    // Whatever is left is taken as a program image without a check here. A bad one shows up when
    // runProgram loads it, and driver makes that failure visible on stderr.
    out = pack::fromImage(std::move(bytes));
    return true;
}

// Returns 1 when the program cannot be prepared and 2 when the input script cannot be loaded, both
// before anything runs; otherwise the result is that of runProgram. The launch holds only a
// pointer to the script, which therefore has to live in this function until the run is over.
int runPath(const std::string& program, int argc, char** argv) {
    Launch launch;
    launch.programPath = absolute(program);
    launch.commandLine = joinArguments(argc, argv);
    launch.driver = true;
    if (!packFor(program, launch.pack)) return 1;
    InputScript script;
    if (!options.inputScript.empty()) {
        std::string error;
        if (!script.load(options.inputScript, error)) {
            std::fprintf(stderr, "vantor: %s: %s\n", options.inputScript.c_str(), error.c_str());
            return 2;
        }
        // Attached before runProgram starts the input devices, so that the joystick is there when
        // they look for one. A failure is only reported, and the run goes on.
        if (!script.attachDevices())
            std::fprintf(stderr, "vantor: %s: cannot attach a virtual joystick\n", options.inputScript.c_str());
        launch.script = &script;
    }
    return runProgram(launch);
}

// The default demo: in the source tree of a build directory one or two levels
// down (build/ or build/release/), or installed beside the binary.
std::string findDefaultDemo() {
    // The candidates are tried in order and the first regular file wins. An empty result means
    // that none exists.
    const fs::path dir = platform::process::executableDir();
    for (const fs::path& candidate : {dir / "../../examples/default.vtr", dir / "../examples/default.vtr",
                                      dir / "../share/vantor/examples/default.vtr", dir / "examples/default.vtr"}) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate.lexically_normal().string();
    }
    return {};
}

}  // namespace

// True means the start has been dealt with, by a run or by an error message, and exitCode is set.
// False leaves exitCode alone and lets main go on to the commands.
bool runOwnPack(int argc, char** argv, int& exitCode) {
    const std::string self = platform::process::executablePath();
    // Mapped, not read: only the headers and the tail are touched, so a plain
    // `vantor` costs a few pages here rather than its whole size.
    platform::files::MappedFile file;
    std::span<const uint8_t> bytes;
    std::optional<pack::Pack> own;
    std::string why;
    if (file.open(self)) {
        bytes = file.bytes();
        own = pack::parse(bytes, &why);
    }
    if (!own) {
        // Bytes after the executable image are a pack that does not parse; a
        // runtime under another name is a game whose pack is missing. Only
        // `vantor` itself is the command-line driver.
        const std::optional<uint64_t> imageEnd = pack::executableImageEnd(bytes);
        // If the executable image ends at byte 1000 of a 1500-byte file, the 500 bytes behind it
        // are a pack that failed to parse. If both ends agree, no pack was ever added.
        const bool damaged = imageEnd && *imageEnd < bytes.size();
        const std::string name = fs::path(self).filename().string();
        if (!damaged && (name == "vantor" || self.empty())) return false;
        std::fprintf(stderr, "%s: %s\n", self.c_str(),
                     damaged ? ("the game's media pack is damaged (" + why + ")").c_str()
                             : "this game carries no media pack (only vantor runs without one)");
        exitCode = 1;
        return true;
    }
    Launch launch;
    launch.programPath = self;
    launch.pack = std::move(*own);
    // Skips only the program name, since a packed game has no command word. driver keeps its
    // default of false.
    launch.commandLine = joinArguments(argc - 1, argv + 1);
    exitCode = runProgram(launch);
    return true;
}

// Reached when no known command was given. An argument is therefore either a request for help or
// an error with exit code 2, and only a bare start runs the demo.
int defaultCommand(int argc, char** argv) {
    if (argc >= 2) {
        const std::string_view arg = argv[1];
        if (arg == "--help" || arg == "-h" || arg == "help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "vantor: unknown command '%s'\n%s", argv[1], kUsage);
        return 2;
    }
    const std::string demo = findDefaultDemo();
    if (demo.empty()) {
        std::fputs("vantor: the default demo (examples/default.vtr) is not installed\n", stderr);
        return 1;
    }
    options.forceWindow = true;  // the demo opens a window, not the whole screen
    // The null argv is never read, because joinArguments loops zero times for a count of 0.
    if (platform::window::displayAvailable()) return runPath(demo, 0, nullptr);
    // No display: run the demo unseen and keep its last frame as a picture, in
    // a fresh file of our own (a fixed name in a shared directory could be a
    // link planted by someone else, or another user's frame).
    std::error_code ec;
    std::string shot = (std::filesystem::temp_directory_path(ec) / "vantor-demo-XXXXXX.bmp").string();
    // Replaces the six X characters inside shot itself, so the string holds the real file name
    // afterwards. The 4 is the length of the .bmp suffix that has to stay. The descriptor is not
    // needed further, as the screenshot option takes a path.
    const int fd = ::mkostemps(shot.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        std::fputs("vantor: no display here, and no file can be made for the demo's frame\n", stderr);
        return 1;
    }
    ::close(fd);
    options.headless = true;
    options.screenshot = shot;
    const int rc = runPath(demo, 0, nullptr);
    if (rc == 0) std::printf("vantor: no display here, so the demo ran headless; its last frame is %s\n", shot.c_str());
    return rc;
}

// Options count only in front of the program: the first argument without a leading dash ends the
// loop, and everything behind it belongs to the program. In "--echo game.vtr --frames 5" the
// program receives --frames 5 as its own arguments.
int runCommand(int argc, char** argv) {
    const auto usage = [] {
        std::fputs(kRunUsage, stderr);
        return 2;
    };
    int i = 0;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string_view opt = argv[i];
        // An option that needs a value but stands last matches none of its branches and ends in
        // the error case at the bottom.
        const bool hasValue = i + 1 < argc;
        if (opt == "--help" || opt == "-h") {
            std::fputs(kRunUsage, stdout);
            return 0;
        } else if (opt == "--headless") {
            options.headless = true;
        } else if (opt == "--window") {
            options.forceWindow = true;
        } else if (opt == "--echo") {
            options.echo = true;
        } else if (opt == "--frames" && hasValue) {
            char* end = nullptr;
            const long long n = std::strtoll(argv[++i], &end, 10);
            // An empty argument needs its own test, because strtoll then also leaves end at the
            // terminating zero. Trailing text such as 10x is caught by the second test.
            if (*argv[i] == '\0' || *end != '\0' || n < 0) {
                std::fprintf(stderr, "vantor run: --frames needs a positive number of frames, got %s\n", argv[i]);
                return 2;
            }
            options.maxFrames = n;
        } else if (opt == "--clock" && hasValue) {
            const std::string_view kind = argv[++i];
            if (kind != "virtual" && kind != "real") {
                std::fprintf(stderr, "vantor run: --clock needs virtual or real, got %s\n", argv[i]);
                return 2;
            }
            options.virtualClock = kind == "virtual";
        } else if (opt == "--screenshot" && hasValue) {
            options.screenshot = argv[++i];
        } else if (opt == "--input" && hasValue) {
            options.inputScript = argv[++i];
        } else {
            std::fprintf(stderr, "vantor run: unknown or incomplete option '%s'\n", argv[i]);
            return usage();
        }
    }
    if (i >= argc) return usage();
    // Passed on only after all options are read, so their order does not matter, and before
    // runPath starts the program.
    platform::window::setHeadless(options.headless);
    platform::clock::useVirtual(options.virtualClock);
    core::console::setEcho(options.echo);
    // For "--frames 5 game.vtr a b" argc is 5 and i is 2, so the program gets 5 - 2 - 1 = 2
    // arguments, starting at a.
    return runPath(argv[i], argc - i - 1, argv + i + 1);
}

}  // namespace vantor::host
