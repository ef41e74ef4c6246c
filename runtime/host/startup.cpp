// Start-up and shutdown of the runtime process, in their fixed order.
#include <signal.h>

#include <csignal>
#include <cstdio>

#include "runtime/core/console.h"
#include "runtime/core/errors.h"
#include "runtime/core/image.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/string_functions.h"
#include "runtime/display/display.h"
#include "runtime/host/frame_steps.h"
#include "runtime/host/host.h"
#include "runtime/host/main_loop.h"
#include "runtime/host/options.h"
#include "runtime/platform/audio.h"
#include "runtime/platform/files.h"
#include "runtime/platform/input.h"
#include "runtime/platform/profile.h"
#include "runtime/platform/window.h"

namespace vantor::host {

namespace pack = vantor::files::pack;

namespace {

namespace files = platform::files;
namespace window = platform::window;

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return files::currentDir();
    return slash == 0 ? "/" : path.substr(0, slash);
}

// VANTOR.INI in the current directory: window mode and debug mode.
void readSettings() {
    const std::string ini = files::resolvePath("VANTOR.INI");
    const bool windowed = platform::profile::read(ini, "SPECIALMODE", "WINDOWMODE", "0") == "1";
    const bool debug = platform::profile::read(ini, "SPECIALMODE", "DEBUGMODE", "0") == "1";
    session.windowMode = windowed || options.forceWindow;
    session.fullScreen = !session.windowMode;
    display::configure(session.fullScreen, session.windowMode);
    display::setExitScreenshot(options.screenshot);
    core::interp.trace = debug;
    if (debug) {
        files::removeFile(files::resolvePath("VANTOR.LOG"));
        core::setLogPath(session.executableDir + "/VANTOR.LOG");
    } else {
        core::setLogPath("");
    }
}

// Set while the main loop runs: the first stop signal then ends the program
// like closing its window, so that the normal shutdown runs.
volatile std::sig_atomic_t inMainLoop = 0;
volatile std::sig_atomic_t stopRequested = 0;

// Any other time, and on a second signal, the temp directory is removed here
// and the signal then ends the process as it would have.
void onStopSignal(int signal) {
    if (inMainLoop && !stopRequested) {
        stopRequested = 1;
        window::postQuit();
        core::interp.endOfSlice = true;
        return;
    }
    files::removeTempDirInSignal();
    platform::input::restoreTerminal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A closed standard output (`vantor run ... | head`) ends the program the same way.
void onBrokenPipe(int) {
    std::signal(SIGPIPE, SIG_IGN);
    window::postQuit();
    core::interp.endOfSlice = true;
}

struct MainLoopSignals {
    using Handler = void (*)(int);
    Handler oldPipe = std::signal(SIGPIPE, onBrokenPipe);
    MainLoopSignals() {
        stopRequested = 0;
        inMainLoop = 1;
    }
    ~MainLoopSignals() {
        inMainLoop = 0;
        std::signal(SIGPIPE, oldPipe);
    }
};

// The exit code of a run that ended because the program waited for a key
// after its input had ended: the program did not finish.
constexpr int kInputEndedExit = 1;

// Everything after the main loop, also reached from a failed start-up step.
int shutdown(bool loaded) {
    if (loaded) {
        pack::release();
        steps::runAll(steps::engineStop());
        core::releaseImage();
        files::changeDir(session.runDir);
    }
    steps::runAll(steps::release());
    core::reportAtExit();
    steps::runAll(steps::releaseDisplay());
    window::close();
    files::changeDir(session.startDir);
    files::removeFile(files::tempPath("workfile.wav"));
    files::removeTempDir();
    if (display::exitScreenshotMissing()) {
        std::fprintf(stderr, "vantor: cannot write the screenshot %s\n", options.screenshot.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

void installStopSignals() {
    // Signals whose default action ends the process; one ignored by whoever
    // started us (nohup) stays ignored.
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM}) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

int runProgram(Launch& launch) {
    session = HostState{};
    session.commandLine = launch.commandLine;
    core::setCommandLine(launch.commandLine);
    session.startDir = files::currentDir();
    session.executableDir = directoryOf(launch.programPath);
    if (files::tempDir().empty()) {
        std::fputs("vantor: cannot create a private temp directory\n", stderr);
        return launch.driver ? 1 : 0;
    }
    readSettings();
    platform::audio::configure({.loopback = options.headless});

    window::Config config;
    config.title = launch.programPath;
    config.fullScreen = session.fullScreen;
    std::string why;
    if (!window::open(config, &why)) {
        core::setStartupError(10002);
        core::reportEngineError(why);
        return shutdown(false);
    }
    core::interp.active = true;  // a newly created window is the active one

    pack::install(std::move(launch.pack));
    if (!steps::startAll(steps::serviceStart())) return shutdown(false);

    std::string imagePath, error;
    if (!pack::extractProgramImage(imagePath, &error) || !core::loadImage(imagePath, error)) {
        if (launch.driver) std::fprintf(stderr, "vantor: %s: %s\n", launch.programPath.c_str(), error.c_str());
        shutdown(false);
        return launch.driver ? 1 : 0;
    }

    if (!steps::startAll(steps::displayStart())) return shutdown(false);
    session.runDir = files::currentDir();
    core::errors.running = true;
    // Without a window or a script, standard input is the keyboard, and
    // standard output shows the console text to whoever types.
    StdinKeyboard keyboard;
    const bool keyboardFromStdin = !launch.script && window::offscreen();
    const bool echoBefore = core::console::echo();
    if (keyboardFromStdin) core::console::setEcho(true);
    {
        MainLoopSignals signals;
        runMainLoop(launch.script, keyboardFromStdin ? &keyboard : nullptr);
    }
    core::console::setEcho(echoBefore);
    const int code = shutdown(true);
    return keyboard.ranOut() && code == 0 ? kInputEndedExit : code;
}

}  // namespace vantor::host
