// Graphics card selection: which GL renderer ("card") the display runs on,
// remembered with the best display depth in the per-user WIN.INI
// ($XDG_CONFIG_HOME/vantor/win.ini, section "VantorStateData"). The first run
// on a machine tests the card and shows its capability report once.
//
// This platform's drivers are its GL renderers: one entry per renderer the
// machine offers (today the one the window's context runs on). Listing them
// needs the GL context, so a run whose card is already remembered does not
// list them at start: the remembered name is taken as it stands and checked
// when a program lists the cards or selects one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/dispatch.h"

namespace vantor::display {

inline constexpr const char* kPrimaryDisplayDriver = "Primary Display Driver";
inline constexpr size_t kMaxDrivers = 5;

// The per-user WIN.INI path.
std::string winIniPath();
// Descriptions of the drivers, at most five, in enumeration order (makes the
// GL context).
std::vector<std::string> enumerateDrivers();

// Start-up selection (display start, first start only): reads the remembered
// card and depth, or chooses, tests and reports on the first run.
void selectCardAtStart();
int32_t rememberedDepth();
const std::string& selectedCard();

// DirectDraw creation: records on which card the display is made (the
// selected card when full-screen without emulation, else the primary driver).
void noteDisplayCreated(bool fullScreen, bool emulation);
// The description of the driver the display was made on.
std::string currentCard();

// The capability report's lines and the card list as text, for the screens
// and tests: the four answers and the two verdict lines.
struct CardAnswers {
    int32_t bestDepth = 16;
    bool threeD = false, alpha = false, filtering = false, fog = false;
};
CardAnswers testCard();
std::vector<std::string> reportLines(const std::string& card, const CardAnswers& a);

core::HandlerTable cardHandlers();

}  // namespace vantor::display
