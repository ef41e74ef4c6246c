#include "runtime/core/errors.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <cstdio>
#include <utility>

#include "runtime/core/interpreter.h"
#include "runtime/platform/profile.h"
#include "runtime/platform/window.h"

namespace vantor::core {

ErrorState errors;

namespace {

struct Message {
    int code;
    const char* text;
};

// Every code any command raises, sorted by code.
constexpr Message kMessages[] = {
    {0, "Unknown Error"},
    {21, "Program ran into a function declaration"},
    {101, "Not Enough Memory"},
    {102, "Array Accessed out of bounds"},
    {103, "File too large for array"},
    {104, "File could not be loaded"},
    {105, "File does not exist"},
    {106, "File already exists"},
    {107, "String Overflow Error"},
    {108, "Stack Overflow Error"},
    {109, "Array name is not valid"},
    {110, "You must use a value greater than zero"},
    {111, "Cannot divide by zero"},
    {112, "Sync rate must be between 0 and 1000"},
    {113, "Random value must be positive"},
    {114, "You can only increment variables"},
    {115, "You can only decrement variables"},
    {300, "Unknown bob error"},
    {301, "Bobs range from 1 to 65535"},
    {302, "Bob does not exist"},
    {303, "BackSave Flag must be 0 or 1"},
    {304, "Transparency Flag must be 0 or 1"},
    {310, "Rotation Angle must be 0, 90, 180 or 270"},
    {311, "Scale must be between 0 and 250000"},
    {312, "Width and height must be greater than 0"},
    {500, "Unknown image error"},
    {501, "Images range from 1 to 65535"},
    {502, "Image does not exist"},
    {503, "Bitmap too small to get image"},
    {504, "Specified image area is illegal"},
    {505, "Image size must not exceed 256x256 if used as a texture"},
    {1000, "Unknown bitmap error"},
    {1001, "Bitmaps range from 0 to 31"},
    {1002, "Bitmap does not exist"},
    {1003, "Cannot load bitmap"},
    {1004, "Cannot save bitmap"},
    {1005, "Cannot create bitmap"},
    {1006, "Cannot delete bitmap zero"},
    {1007, "Bitmap numbers must be different"},
    {1008, "Source bitmap too large"},
    {1009, "Bitmap zero cannot be overwritten"},
    {1010, "Region cannot exceed bitmap size"},
    {1011, "Invalid bitmap region specified"},
    {1012, "Blur value range is 1 to 8"},
    {1013, "Fade value range is 0 to 100"},
    {1500, "Unknown screen error"},
    {1501, "Illegal display size"},
    {1502, "Display depth must be 16, 24 or 32."},
    {1503, "Display mode not supported"},
    {1504, "Cannot create display mode"},
    {2000, "Unknown Animation error"},
    {2001, "Animation number range is 1 to 32"},
    {2002, "Animation could not be loaded"},
    {2003, "Animation already exists"},
    {2004, "Animation does not exist"},
    {2005, "Animation volume must be from 0 to 100"},
    {2006, "Animation speed must be from 0 to 1000"},
    {2007, "Animation is already playing"},
    {2008, "Animation is not playing"},
    {2009, "Animation already paused"},
    {2010, "Animation is not paused"},
    {3000, "Unknown Sound error"},
    {3001, "Sound number range is 1 to 1024"},
    {3002, "Sound could not be loaded"},
    {3003, "Sound already exists"},
    {3004, "Sound does not exist"},
    {3005, "Sound volume must be from 0 to 100"},
    {3006, "Sound frequency must be from 100 to 100,000"},
    {3007, "Sound pan must be from -10,000 to 10,000"},
    {3021, "Sound cannot be cloned"},
    {3022, "Must specify a sound to clone"},
    {3023, "Must specify a destination and source sound"},
    {3201, "Speech Engine not found"},
    {3500, "Unknown Music error"},
    {3501, "Music number range is 1 to 32"},
    {3502, "Music could not be loaded"},
    {3503, "Music already exists"},
    {3504, "Music does not exist"},
    {3505, "Music volume must be from 0 to 100"},
    {3506, "Music speed must be from 0 to 100"},
    {3507, "Music is not playing"},
    {4001, "Controller is not available"},
    {4002, "No controller selected"},
    {4101, "No force-feedback control device selected"},
    {4102, "Magnitude must be from 0 to 100"},
    {4103, "Duration must be equal or greater than zero"},
    {4104, "Angle must be from 0 to 360"},
    {7000, "Unknown Solid3D error"},
    {7001, "Mesh number range is 1 to 65535"},
    {7002, "Cannot load mesh"},
    {7003, "Mesh does not exist"},
    {7004, "Percentage must be 0 to 100"},
    {7005, "Percentage must be 0 to 100"},
    {7006, "Object number range is 1 to 65535"},
    {7007, "Object already exists"},
    {7008, "Object does not exists"},
    {7009, "Matrix already exists"},
    {7010, "Matrix number range is 1 to 65535"},
    {7011, "Matrix size illegal"},
    {7012, "Matrix segment size illegal"},
    {7013, "Matrix does not exist"},
    {7014, "Matrix height range illegal"},
    {7015, "Matrix too large. There's a maximum 10000 polygons per matrix"},
    {7016, "Matrix tile does not exist"},
    {7017, "Matrix coordinate does not exist"},
    {7018, "Could not load object"},
    {7019, "Specified angle must be 0 to 360 degrees"},
    {7020, "Object has more than 99 limbs to load"},
    {7021, "Limb does not exist"},
    {7022, "Limbs must be created in sequence"},
    {7023, "Limb does not exist"},
    {7024, "Limb already exists"},
    {7025, "Limbs could not be linked"},
    {7026, "Limbs must be created in sequence"},
    {7027, "Only unlinked limbs can be linked"},
    {7028, "New mesh contains too many polygons"},
    {7031, "Fade percentage must be between 0 and 100"},
    {7101, "Only X Files are recognised as objects"},
    {7102, "3DS File must be version 3.0 or above"},
    {7601, "Object cannot animate"},
    {7602, "Object frame does not exist"},
    {7603, "Object animation speed must be between -100 and 100"},
    {7604, "Object interpolation speed must be between 1 and 100"},
    {7605, "Could not append object to model"},
    {7606, "Append frame must be greater than models total frame count"},
    {7901, "Graphics card does not support fog"},
    {7911, "Ambient percentage must be between 0 and 100"},
    {7912, "Start range must be between 1 and end range"},
    {7931, "Source filename must end with .3DS"},
    {7932, "Destination filename must end with .X"},
    {8001, "Cannot scan current directory"},
    {8002, "There are no more files to list"},
    {8003, "Path does not exist"},
    {8021, "File cannot be created"},
    {8022, "No file to delete"},
    {8023, "File already exists"},
    {8024, "No file to rename"},
    {8025, "No file to move"},
    {8101, "Directory cannot be created"},
    {8102, "No directory to delete"},
    {8103, "Cannot shell execute file"},
    {8201, "Cannot open file for reading"},
    {8202, "Cannot open file for writing"},
    {8203, "File already open"},
    {8204, "File not open"},
    {8211, "Cannot read from file"},
    {8212, "Cannot write to file"},
    {8213, "File number must be between 1 and 32"},
    {9001, "Checklist index is illegal"},
    {9002, "Checklist index does not exist"},
    {9003, "This checklist only gives values"},
    {9004, "This checklist only gives strings"},
    {9005, "This checklist has not been filled"},
    {9011, "Graphics card not available"},
    {9012, "Could not make Texture Memory Check"},
    {9013, "Could not make Display Memory Check"},
    {9014, "Could not make System Memory Check"},
    {10001, "No Command File found"},
    {10002, "No Environment created"},
    {10003, "DirectX could not be setup"},
    {10004, "Failed to set display mode"},
    {10005, "Surfaces could not be created"},
    {10006, "Vantor.bmp not found"},
    {10007, "DirectInput could not be initialised"},
};

constexpr bool sortedByCode() {
    for (size_t i = 1; i < std::size(kMessages); ++i)
        if (kMessages[i - 1].code >= kMessages[i].code) return false;
    return true;
}
static_assert(sortedByCode(), "message table must be sorted by code");

constexpr int kWarningCodes[] = {1503, 2007, 2008, 2009, 2010, 3002, 3004, 3201, 3502,
                                 3504, 3507, 4001, 4002, 4101, 7901, 8002, 9011};

std::string logFile;

// "%d/%d/%d AT %d:%d" of the current UTC time: day, month, year, hour, minute.
std::string utcStamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d/%d/%d AT %d:%d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour,
                  tm.tm_min);
    return buf;
}

void logEntry(const char* kind, const std::string& text) {
    if (!interp.trace || logFile.empty()) return;
    platform::profile::write(logFile, "ERRORLOG", std::string(kind) + " ON " + utcStamp(), text);
}

void stop(int code, bool warning) {
    endSlice();
    errors.code = code;
    errors.warning = warning;
    platform::window::postQuit();
}

}  // namespace

const char* messageFor(int code) {
    auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), code,
                               [](const Message& m, int c) { return m.code < c; });
    return it != std::end(kMessages) && it->code == code ? it->text : nullptr;
}

bool isWarningCode(int code) {
    return std::find(std::begin(kWarningCodes), std::end(kWarningCodes), code) != std::end(kWarningCodes);
}

void raiseError(int code) {
    if (isWarningCode(code)) {
        raiseWarning(code);
        return;
    }
    stop(code, false);
}

void raiseWarning(int code) {
    if (errors.running) return;
    stop(code, true);
}

void setStartupError(int code) {
    errors.code = code;
    errors.warning = false;
}

void reportEngineError(std::string_view text) {
    errors.engineText.assign(text.substr(0, 255));
    logEntry("ENGINEERROR", errors.engineText);
}

std::string composeReport() {
    if (errors.code <= 0) return {};
    const char* message = messageFor(errors.code);
    std::string text = errors.warning ? "Runtime Warning : " : "Runtime Error : ";
    text += message ? message : "";
    text += errors.engineText;
    return text;
}

void reportAtExit() {
    if (errors.code <= 0) return;
    std::string text = composeReport();
    logEntry("RUNTIMEERROR", text);
    platform::window::restoreArrowCursor();
    platform::window::messageBox("Error In Program", text);
}

void setLogPath(const std::string& path) { logFile = path; }
const std::string& logPath() { return logFile; }

}  // namespace vantor::core
