// The program's window as the engine sees it: quit requests and the message box.
#pragma once
#include <string>

namespace vantor::platform::window {

// Queues a quit request; the main loop ends when it reaches it.
void postQuit();
bool quitRequested();
void clearQuit();

// Headless: no window is ever opened; the message box becomes one line
// "TITLE: TEXT" on standard error.
void setHeadless(bool on);
bool headless();

// A modal message box with the error icon and no owner.
void messageBox(const std::string& title, const std::string& text);

// Makes the standard arrow cursor current and visible.
void restoreArrowCursor();

}  // namespace vantor::platform::window
