// Runtime errors and warnings, the message table and the exit report.
#pragma once
#include <string>
#include <string_view>

namespace vantor::core {

struct ErrorState {
    int code = 0;
    bool warning = false;
    bool running = false;
    std::string engineText;
};
extern ErrorState errors;

// Stops the program at the end of the slice (warning codes take the warning path).
[[gnu::cold]] void raiseError(int code);
// Ignored once the program runs; during start-up it stops it like an error.
[[gnu::cold]] void raiseWarning(int code);
// Start-up failures (10002-10007): records the code, posts nothing.
void setStartupError(int code);
// Keeps the text of a platform failure for the exit report (and the log).
void reportEngineError(std::string_view text);

// The message of a code; nullptr when the code has none.
const char* messageFor(int code);
bool isWarningCode(int code);
// "Runtime Error : <message><engine text>", or "" when no code is recorded.
std::string composeReport();
// Called once by the shutdown: log entry in debug mode, cursor, message box.
void reportAtExit();

// Where the log lives and whether entries are written (DEBUGMODE).
void setLogPath(const std::string& path);
const std::string& logPath();

}  // namespace vantor::core
