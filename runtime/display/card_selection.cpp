// Graphics card selection: the remembered card and depth, the first-run card
// test and its screens, and PERFORM CHECKLIST FOR GRAPHICS CARDS, SET
// GRAPHICS CARD, CURRENT GRAPHICS CARD$[.
#include "runtime/display/card_selection.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "runtime/core/checklist.h"
#include "runtime/core/errors.h"
#include "runtime/core/handler_tables.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/strings.h"
#include "runtime/display/device3d.h"
#include "runtime/display/display.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/device3d.h"
#include "runtime/platform/present.h"
#include "runtime/platform/profile.h"
#include "runtime/platform/text.h"
#include "runtime/platform/window.h"

namespace vantor::display {

namespace {

constexpr const char* kSection = "VantorStateData";
constexpr const char* kCardKey = "BEST3DCARD";
constexpr const char* kDepthKey = "BEST3DDEPTH";
constexpr int32_t kDefaultDepth = 16;

std::string selected;
int32_t bestDepth = kDefaultDepth;
// Snapshot taken by noteDisplayCreated whenever createDriver runs. A later change of the selected
// name does not show in currentCard until the display is made again.
struct Creation {
    bool fullScreen = false, emulation = false;
    std::string selected;
} lastCreation;

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values other than EOF, so a char above 127
               // has to pass through unsigned char first.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// strtol stops at the first character that is not a digit, so "24 bit" gives 24. When no digits
// are read, end stays at the start of the text and the answer is 0.
int32_t parseDepth(const std::string& text) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() ? int32_t(v) : 0;
}

// --- The screens (visible window only) ----------------------------------------

struct Line {
    std::string text;
    uint32_t rgb;
    int y;
    int x = -1;  // -1: centred in the box
};

constexpr uint32_t kTitle = 0xFFC028, kWhite = 0xFFFFFF, kNote = 0xF09714, kYes = 0xFFFF00, kNo = 0xFF0000;

void paint(const std::vector<Line>& lines, int bottomMargin) {
    const int w = 640, h = 480;
    auto picture = platform::Surface::create(w, h, platform::PixelFormat::forDepth(32));
    if (!picture) return;
    platform::Rect box{20, 30, w - 20, h - bottomMargin};
    // The brace list reads the old box throughout, so right can only be set afterwards, from the
    // new left. With bottomMargin 40 the box starts as 20, 30, 620, 440: the cut is (410 - 200) /
    // 2 = 105, giving left 170, top 135, bottom 335 and right 470, a box of 300 x 200.
    if (box.width() > 300) {
        const int cut = (box.height() - 200) / 2;
        box = {box.left + (box.width() - 300) / 2, box.top + cut, 0, box.bottom - cut};
        box.right = box.left + 300;
    }
    const auto& f = picture->format();
    platform::fill(*picture, {box.left + 2, box.top + 2, box.right - 2, box.bottom - 2},
                   platform::rgbToPixel(f, 0x404040));
    platform::fill(*picture, {box.left + 4, box.top + 4, box.right - 4, box.bottom - 4}, 0);
    const std::unique_ptr<platform::text::Font> font = platform::text::openFont({});
    for (const Line& l : lines) {
        const int tw = font->measure(l.text).width;
        const int x = l.x >= 0 ? l.x : box.width() / 2 + box.left - tw / 2;
        font->draw(*picture, x, box.top + l.y, l.text, platform::rgbToPixel(f, l.rgb), std::nullopt);
    }
    platform::present::show(*picture, false);
}

// Handles window messages until `done` holds for one (or the window closes).
template <typename Done>
void waitFor(Done done, const std::vector<Line>& lines, int bottomMargin) {
    paint(lines, bottomMargin);
    for (;;) {
        platform::window::Message m;
        while (platform::window::peekMessage(m)) {
            // Tested before done, so closing the window leaves the caller's result at its initial
            // value: chooseFromList then takes the first card.
            if (m.kind == platform::window::MessageKind::Quit || m.kind == platform::window::MessageKind::Destroy)
                return;
            if (m.kind == platform::window::MessageKind::Paint) paint(lines, bottomMargin);
            if (done(m)) return;
        }
        platform::clock::waitUntil(platform::clock::now() + 10);
    }
}

bool interactive() { return !platform::window::headless() && !platform::window::offscreen(); }

// The list must not be empty, since front() is taken without a test; selectCardAtStart returns
// earlier in that case. One driver, or no visible window, means the first entry is taken without
// asking.
std::string chooseFromList(const std::vector<std::string>& drivers) {
    if (drivers.size() == 1 || !interactive()) return drivers.front();
    std::vector<Line> lines{{"MULTIPLE DISPLAY CARDS DETECTED", kTitle, 16}};
    const int n = int(drivers.size());
    for (int i = 0; i < n; ++i) {
        char text[300];
        std::snprintf(text, sizeof text, "%d. %s", i + 1, drivers[size_t(i)].c_str());
        lines.push_back({text, kWhite, 46 + 14 * i});
    }
    char prompt[64];
    std::snprintf(prompt, sizeof prompt, "PLEASE SELECT KEYS 1 to %d", n);
    lines.push_back({prompt, kTitle, 68 + 14 * n});
    lines.push_back({"TO CHOOSE YOUR BEST CARD", kTitle, 82 + 14 * n});
    lines.push_back({"(THIS WINDOW ONLY APPEARS ONCE)", kNote, 96 + 14 * n});
    int chosen = 0;
    waitFor(
        [&](const platform::window::Message& m) {
            if (m.kind != platform::window::MessageKind::Char) return false;
            // A single digit is enough because enumerateDrivers keeps at most kMaxDrivers (5)
            // entries. With n = 3 the keys '1' to '3' count, and '2' gives index 1; other keys
            // leave the wait running.
            if (m.value >= '1' && m.value < '1' + n) chosen = m.value - '1';
            return m.value >= '1' && m.value < '1' + n;
        },
        lines, 40);
    return drivers[size_t(chosen)];
}

void showReport(const std::string& card, const CardAnswers& a) {
    if (!interactive()) return;  // headless: answered at once
    platform::clock::waitUntil(platform::clock::now() + 1000);
    std::vector<Line> lines;
    // Positions in this list are fixed by reportLines: 0 the card, 1 to 4 the questions, 5 and 6
    // the verdict, 7 the prompt. Change both functions together.
    const std::vector<std::string> text = reportLines(card, a);
    lines.push_back({text[0], kTitle, 16});
    const bool answers[] = {a.threeD, a.alpha, a.filtering, a.fog};
    for (int q = 0; q < 4; ++q) {
        // -2 and -3 are column marks for label and answer, replaced below. Left in place they
        // would count as negative in paint and be centred.
        lines.push_back({text[size_t(1 + q)], kWhite, 46 + 14 * q, -2});
        lines.push_back({answers[q] ? "Yes" : "No", answers[q] ? kYes : kNo, 46 + 14 * q, -3});
    }
    lines.push_back({text[5], kTitle, 124});
    lines.push_back({text[6], kTitle, 138});
    lines.push_back({text[7], kNote, 156});
    // Column positions relative to the box: labels at left + 16, answers at right - 48.
    const int boxLeft = 170, boxRight = 470;
    // The box edges repeat what paint works out for a 640-wide picture: 20 + (600 - 300) / 2 =
    // 170, plus 300 = 470. Labels land at 186 and answers at 422.
    for (Line& l : lines) {
        if (l.x == -2) l.x = boxLeft + 16;
        if (l.x == -3) l.x = boxRight - 48;
    }
    waitFor(
        [](const platform::window::Message& m) {
            using K = platform::window::MessageKind;
            return (m.kind == K::Char && m.value >= 1 && m.value <= 127) || m.kind == K::LButtonDown ||
                   m.kind == K::RButtonDown || m.kind == K::MButtonDown;
        },
        lines, 24);
}

// --- Commands ----------------------------------------------------------------------

using core::operand;

void performChecklistForGraphicsCards() {
    core::beginFill(false, true);
    const std::vector<std::string> drivers = enumerateDrivers();
    for (const std::string& d : drivers) core::appendEntry(d);
    core::endFill(true);
}

// The name is stored before the display is rebuilt, because createDriver copies it into the
// snapshot that currentCard reads. Mode and emulation are asked for as they are. In window mode or
// under emulation currentCard gives the primary driver's name, so another name raises warning
// 9011. Nothing is written to the profile here.
void setGraphicsCard() {
    const std::string name = core::stringOf(operand());
    selected = name;
    recreateDisplay(screen.reportedWidth, screen.reportedHeight, screen.reportedDepth, screen.emulation,
                    screen.reportedWidth, screen.reportedHeight, screen.reportedDepth, screen.emulation);
    if (currentCard() != name) core::raiseWarning(9011);
}

void currentGraphicsCard() { core::storeString(operand(), currentCard()); }

constexpr core::HandlerEntry kHandlers[] = {
    {9003, performChecklistForGraphicsCards},
    {9004, setGraphicsCard},
    {9055, currentGraphicsCard},
};

}  // namespace

std::string winIniPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path dir;
    if (xdg && *xdg)
        dir = xdg;
    else if (home && *home)
        dir = std::filesystem::path(home) / ".config";
    else
        dir = std::filesystem::temp_directory_path();
    dir /= "vantor";
    // The error code overload keeps a failed create from throwing; the path is returned either
    // way.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return (dir / "win.ini").string();
}

std::vector<std::string> enumerateDrivers() {
    std::vector<std::string> drivers = platform::device3d::renderers();
    if (drivers.size() > kMaxDrivers) drivers.resize(kMaxDrivers);
    return drivers;
}

CardAnswers testCard() {
    CardAnswers a;
    // The card test makes a device at 640 x 480; its kind decides. A software
    // renderer ("RGB") is not recommended for 3D, as on the original.
    namespace gl = platform::device3d;
    // A device that is already open is tested as it stands and left open; only one opened here is
    // closed again. If opening fails, the defaults go back: depth 16 and four times no.
    const bool wasOpen = gl::isOpen();
    if (!wasOpen && !gl::open(640, 480)) return a;
    const device3d::Capabilities caps = device3d::summarise(gl::info(), false);
    const bool hal = std::string(device3d::kindOf(gl::info())) == "HAL";
    if (!wasOpen) gl::close();
    a.bestDepth = kDefaultDepth;  // the first depth tried succeeds or the answer is 16 anyway
    a.threeD = hal;
    a.alpha = caps.blendMode != 0;
    a.filtering = caps.textureFilter != 0;
    a.fog = caps.fogSupported != 0;
    return a;
}

std::vector<std::string> reportLines(const std::string& card, const CardAnswers& a) {
    char first[64];
    std::snprintf(first, sizeof first, "Supports 3D at 640x480x%d", a.threeD ? a.bestDepth : 16);
    std::vector<std::string> lines{card, first, "Supports Alphablending", "Supports Texture Filtering",
                                   "Supports Fogging"};
    // All four answers are needed for the best verdict: 3D with blending and filtering but no fog
    // already gives the loss-of-quality pair. Each branch adds two lines, which keeps PRESS ANY
    // KEY at index 7.
    if (a.threeD && a.alpha && a.filtering && a.fog) {
        lines.push_back("YOUR 3D CARD SUPPORTS");
        lines.push_back("ALL BUILT-IN FEATURES");
    } else if (a.threeD) {
        lines.push_back("YOU MAY EXPERIENCE SOME");
        lines.push_back("LOSS IN VISUAL QUALITY");
    } else {
        lines.push_back("YOUR GRAPHICS CARD IS NOT");
        lines.push_back("RECOMMENDED FOR HIGH-CONTENT 3D");
    }
    lines.push_back("PRESS ANY KEY");
    return lines;
}

void selectCardAtStart() {
    const std::string ini = winIniPath();
    selected = platform::profile::read(ini, kSection, kCardKey, "");
    if (!selected.empty()) {
        bestDepth = parseDepth(platform::profile::read(ini, kSection, kDepthKey, "16"));
        return;
    }
    const std::vector<std::string> drivers = enumerateDrivers();
    // Nothing is written on this path, so the next start looks for drivers again.
    if (drivers.empty()) {
        // No GL at all: nothing to choose; the display runs without 3D.
        bestDepth = kDefaultDepth;
        return;
    }
    selected = chooseFromList(drivers);
    // The card is stored before the test and the depth only after the report closes. A later start
    // that finds the card without a depth takes 16 from the read above.
    platform::profile::write(ini, kSection, kCardKey, selected);
    const CardAnswers a = testCard();
    bestDepth = a.bestDepth;
    showReport(selected, a);
    platform::profile::write(ini, kSection, kDepthKey, std::to_string(bestDepth));
}

int32_t rememberedDepth() { return bestDepth; }
const std::string& selectedCard() { return selected; }

void noteDisplayCreated(bool fullScreen, bool emulation) { lastCreation = {fullScreen, emulation, selected}; }

// Answers from the last creation, not from the present selection. A window, emulation, or no
// selected name gives the primary driver; otherwise the list is read afresh and a match returns
// the list's own spelling. A remembered card that is no longer listed also falls back to the
// primary driver.
std::string currentCard() {
    const Creation& c = lastCreation;
    if (!c.fullScreen || c.emulation || c.selected.empty() || c.selected == kPrimaryDisplayDriver)
        return kPrimaryDisplayDriver;
    const std::vector<std::string> drivers = enumerateDrivers();
    for (const std::string& d : drivers)
        if (sameIgnoringCase(d, c.selected)) return d;
    return kPrimaryDisplayDriver;
}

core::HandlerTable cardHandlers() { return kHandlers; }

}  // namespace vantor::display
