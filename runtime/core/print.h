// PRINT and PRINTC: the text they produce goes to the console (core/console.h).
#pragma once

namespace vantor::core {

// Whether the current bitmap is the screen (bitmap 0); console printing ends the
// slice under automatic refresh only then. The display installs the query;
// without one the screen is assumed.
void setCurrentBitmapIsScreen(bool (*query)());

}  // namespace vantor::core
