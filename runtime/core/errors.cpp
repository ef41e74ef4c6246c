/*
 * Records the error or warning that ends a program and turns it into the text shown at exit.
 * raiseError and raiseWarning lead to stop, which ends the slice, stores the code and asks the
 * window to quit; reportAtExit later composes the message, logs it and shows it. Startup errors
 * skip the stop and are only stored for that report. Engine text is kept separately and added to
 * whatever message is shown. The log is written only when tracing is on and a path has been set.
 */
#include "runtime/core/errors.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <utility>

#include "runtime/core/interpreter.h"
#include "runtime/platform/profile.h"
#include "runtime/platform/window.h"

namespace vantor::core {

// The one pending error of the run. A code of 0 or less means there is nothing to report. Nothing
// here queues errors: a later raise replaces the code and the warning flag of an earlier one.
ErrorState errors;

namespace {

struct Message {
    int code;  // an error::Code
    const char* text;
};

// Every code any command raises, sorted by code.
constexpr Message kMessages[] = {
    {error::Unknown, "Unknown Error"},
    {error::RanIntoFunction, "Program ran into a function declaration"},
    {error::NotEnoughMemory, "Not Enough Memory"},
    {error::ArrayOutOfBounds, "Array Accessed out of bounds"},
    {error::FileTooLargeForArray, "File too large for array"},
    {error::FileNotLoaded, "File could not be loaded"},
    {error::FileDoesNotExist, "File does not exist"},
    {error::FileAlreadyExists, "File already exists"},
    {error::StringOverflow, "String Overflow Error"},
    {error::StackOverflow, "Stack Overflow Error"},
    {error::ArrayNameNotValid, "Array name is not valid"},
    {error::ValueNotAboveZero, "You must use a value greater than zero"},
    {error::DivideByZero, "Cannot divide by zero"},
    {error::SyncRateRange, "Sync rate must be between 0 and 1000"},
    {error::RandomValueNegative, "Random value must be positive"},
    {error::IncrementNotVariable, "You can only increment variables"},
    {error::DecrementNotVariable, "You can only decrement variables"},
    {error::BobUnknown, "Unknown bob error"},
    {error::BobNumberRange, "Bobs range from 1 to 65535"},
    {error::BobDoesNotExist, "Bob does not exist"},
    {error::BobBackSaveFlag, "BackSave Flag must be 0 or 1"},
    {error::BobTransparencyFlag, "Transparency Flag must be 0 or 1"},
    {error::RotationAngle, "Rotation Angle must be 0, 90, 180 or 270"},
    {error::ScaleRange, "Scale must be between 0 and 250000"},
    {error::SizeNotAboveZero, "Width and height must be greater than 0"},
    {error::ImageUnknown, "Unknown image error"},
    {error::ImageNumberRange, "Images range from 1 to 65535"},
    {error::ImageDoesNotExist, "Image does not exist"},
    {error::ImageBitmapTooSmall, "Bitmap too small to get image"},
    {error::ImageAreaIllegal, "Specified image area is illegal"},
    {error::ImageTooLargeForTexture, "Image size must not exceed 256x256 if used as a texture"},
    {error::BitmapUnknown, "Unknown bitmap error"},
    {error::BitmapNumberRange, "Bitmaps range from 0 to 31"},
    {error::BitmapDoesNotExist, "Bitmap does not exist"},
    {error::BitmapCannotLoad, "Cannot load bitmap"},
    {error::BitmapCannotSave, "Cannot save bitmap"},
    {error::BitmapCannotCreate, "Cannot create bitmap"},
    {error::BitmapCannotDeleteZero, "Cannot delete bitmap zero"},
    {error::BitmapNumbersSame, "Bitmap numbers must be different"},
    {error::BitmapSourceTooLarge, "Source bitmap too large"},
    {error::BitmapZeroOverwrite, "Bitmap zero cannot be overwritten"},
    {error::BitmapRegionTooLarge, "Region cannot exceed bitmap size"},
    {error::BitmapRegionInvalid, "Invalid bitmap region specified"},
    {error::BitmapBlurRange, "Blur value range is 1 to 8"},
    {error::BitmapFadeRange, "Fade value range is 0 to 100"},
    {error::ScreenUnknown, "Unknown screen error"},
    {error::DisplaySizeIllegal, "Illegal display size"},
    {error::DisplayDepth, "Display depth must be 16, 24 or 32."},
    {error::DisplayModeNotSupported, "Display mode not supported"},
    {error::DisplayModeCannotCreate, "Cannot create display mode"},
    {error::AnimationUnknown, "Unknown Animation error"},
    {error::AnimationNumberRange, "Animation number range is 1 to 32"},
    {error::AnimationCannotLoad, "Animation could not be loaded"},
    {error::AnimationAlreadyExists, "Animation already exists"},
    {error::AnimationDoesNotExist, "Animation does not exist"},
    {error::AnimationVolumeRange, "Animation volume must be from 0 to 100"},
    {error::AnimationSpeedRange, "Animation speed must be from 0 to 1000"},
    {error::AnimationAlreadyPlaying, "Animation is already playing"},
    {error::AnimationNotPlaying, "Animation is not playing"},
    {error::AnimationAlreadyPaused, "Animation already paused"},
    {error::AnimationNotPaused, "Animation is not paused"},
    {error::SoundUnknown, "Unknown Sound error"},
    {error::SoundNumberRange, "Sound number range is 1 to 1024"},
    {error::SoundCannotLoad, "Sound could not be loaded"},
    {error::SoundAlreadyExists, "Sound already exists"},
    {error::SoundDoesNotExist, "Sound does not exist"},
    {error::SoundVolumeRange, "Sound volume must be from 0 to 100"},
    {error::SoundFrequencyRange, "Sound frequency must be from 100 to 100,000"},
    {error::SoundPanRange, "Sound pan must be from -10,000 to 10,000"},
    {error::SoundCannotClone, "Sound cannot be cloned"},
    {error::SoundCloneNoSource, "Must specify a sound to clone"},
    {error::SoundCloneNeedsBoth, "Must specify a destination and source sound"},
    {error::SpeechEngineNotFound, "Speech Engine not found"},
    {error::MusicUnknown, "Unknown Music error"},
    {error::MusicNumberRange, "Music number range is 1 to 32"},
    {error::MusicCannotLoad, "Music could not be loaded"},
    {error::MusicAlreadyExists, "Music already exists"},
    {error::MusicDoesNotExist, "Music does not exist"},
    {error::MusicVolumeRange, "Music volume must be from 0 to 100"},
    {error::MusicSpeedRange, "Music speed must be from 0 to 100"},
    {error::MusicNotPlaying, "Music is not playing"},
    {error::ControllerNotAvailable, "Controller is not available"},
    {error::NoControllerSelected, "No controller selected"},
    {error::NoForceFeedbackDevice, "No force-feedback control device selected"},
    {error::MagnitudeRange, "Magnitude must be from 0 to 100"},
    {error::DurationNegative, "Duration must be equal or greater than zero"},
    {error::AngleRange, "Angle must be from 0 to 360"},
    {error::Solid3DUnknown, "Unknown Solid3D error"},
    {error::MeshNumberRange, "Mesh number range is 1 to 65535"},
    {error::MeshCannotLoad, "Cannot load mesh"},
    {error::MeshDoesNotExist, "Mesh does not exist"},
    {error::PercentageRange, "Percentage must be 0 to 100"},
    {error::PercentageRange2, "Percentage must be 0 to 100"},
    {error::ObjectNumberRange, "Object number range is 1 to 65535"},
    {error::ObjectAlreadyExists, "Object already exists"},
    {error::ObjectDoesNotExist, "Object does not exists"},
    {error::MatrixAlreadyExists, "Matrix already exists"},
    {error::MatrixNumberRange, "Matrix number range is 1 to 65535"},
    {error::MatrixSizeIllegal, "Matrix size illegal"},
    {error::MatrixSegmentSizeIllegal, "Matrix segment size illegal"},
    {error::MatrixDoesNotExist, "Matrix does not exist"},
    {error::MatrixHeightRange, "Matrix height range illegal"},
    {error::MatrixTooLarge, "Matrix too large. There's a maximum 10000 polygons per matrix"},
    {error::MatrixTileDoesNotExist, "Matrix tile does not exist"},
    {error::MatrixCoordinateDoesNotExist, "Matrix coordinate does not exist"},
    {error::ObjectCannotLoad, "Could not load object"},
    {error::AngleDegreesRange, "Specified angle must be 0 to 360 degrees"},
    {error::ObjectTooManyLimbs, "Object has more than 99 limbs to load"},
    {error::LimbDoesNotExist, "Limb does not exist"},
    {error::LimbsOutOfSequence, "Limbs must be created in sequence"},
    {error::LimbDoesNotExist2, "Limb does not exist"},
    {error::LimbAlreadyExists, "Limb already exists"},
    {error::LimbsCannotLink, "Limbs could not be linked"},
    {error::LimbsOutOfSequence2, "Limbs must be created in sequence"},
    {error::LimbAlreadyLinked, "Only unlinked limbs can be linked"},
    {error::MeshTooManyPolygons, "New mesh contains too many polygons"},
    {error::FadePercentageRange, "Fade percentage must be between 0 and 100"},
    {error::ObjectNotXFile, "Only X Files are recognised as objects"},
    {error::File3dsVersion, "3DS File must be version 3.0 or above"},
    {error::ObjectCannotAnimate, "Object cannot animate"},
    {error::ObjectFrameDoesNotExist, "Object frame does not exist"},
    {error::ObjectAnimationSpeedRange, "Object animation speed must be between -100 and 100"},
    {error::ObjectInterpolationRange, "Object interpolation speed must be between 1 and 100"},
    {error::ObjectCannotAppend, "Could not append object to model"},
    {error::AppendFrameTooSmall, "Append frame must be greater than models total frame count"},
    {error::FogNotSupported, "Graphics card does not support fog"},
    {error::AmbientPercentageRange, "Ambient percentage must be between 0 and 100"},
    {error::FogRangeIllegal, "Start range must be between 1 and end range"},
    {error::ConvertSourceNot3ds, "Source filename must end with .3DS"},
    {error::ConvertDestinationNotX, "Destination filename must end with .X"},
    {error::DirectoryCannotScan, "Cannot scan current directory"},
    {error::NoMoreFiles, "There are no more files to list"},
    {error::PathDoesNotExist, "Path does not exist"},
    {error::FileCannotCreate, "File cannot be created"},
    {error::NoFileToDelete, "No file to delete"},
    {error::FileExistsOnChange, "File already exists"},
    {error::NoFileToRename, "No file to rename"},
    {error::NoFileToMove, "No file to move"},
    {error::DirectoryCannotCreate, "Directory cannot be created"},
    {error::NoDirectoryToDelete, "No directory to delete"},
    {error::CannotShellExecute, "Cannot shell execute file"},
    {error::FileCannotOpenRead, "Cannot open file for reading"},
    {error::FileCannotOpenWrite, "Cannot open file for writing"},
    {error::FileAlreadyOpen, "File already open"},
    {error::FileNotOpen, "File not open"},
    {error::FileCannotRead, "Cannot read from file"},
    {error::FileCannotWrite, "Cannot write to file"},
    {error::FileNumberRange, "File number must be between 1 and 32"},
    {error::ChecklistIndexIllegal, "Checklist index is illegal"},
    {error::ChecklistIndexDoesNotExist, "Checklist index does not exist"},
    {error::ChecklistOnlyValues, "This checklist only gives values"},
    {error::ChecklistOnlyStrings, "This checklist only gives strings"},
    {error::ChecklistNotFilled, "This checklist has not been filled"},
    {error::GraphicsCardNotAvailable, "Graphics card not available"},
    {error::TextureMemoryCheckFailed, "Could not make Texture Memory Check"},
    {error::DisplayMemoryCheckFailed, "Could not make Display Memory Check"},
    {error::SystemMemoryCheckFailed, "Could not make System Memory Check"},
    {error::NoCommandFile, "No Command File found"},
    {error::NoEnvironment, "No Environment created"},
    {error::DriverSetupFailed, "DirectX could not be setup"},
    {error::DisplayModeSetFailed, "Failed to set display mode"},
    {error::SurfacesNotCreated, "Surfaces could not be created"},
    {error::StartupBitmapNotFound, "Vantor.bmp not found"},
    {error::InputSetupFailed, "DirectInput could not be initialised"},
};

// Requires strictly rising codes, so a duplicate fails the build just as a misplaced entry does.
// messageFor depends on this, since its binary search could miss entries in an unsorted table.
constexpr bool sortedByCode() {
    for (size_t i = 1; i < std::size(kMessages); ++i)
        if (kMessages[i - 1].code >= kMessages[i].code) return false;
    return true;
}
static_assert(sortedByCode(), "message table must be sorted by code");

// Codes that count as warnings even when they come in through raiseError. The search over them is
// linear, so their order does not matter. Adding a code here also means it is ignored while
// errors.running is set.
constexpr int kWarningCodes[] = {1503, 2007, 2008, 2009, 2010, 3002, 3004, 3201, 3502,
                                 3504, 3507, 4001, 4002, 4101, 7901, 8002, 9011};

// Empty means no log is written.
std::string logFile;

// "%d/%d/%d AT %d:%d" of the current UTC time: day, month, year, hour, minute.
std::string utcStamp() {
    // gmtime_r fills the caller's own struct instead of a shared static one. Months count from 0
    // and years from 1900, so tm_mon 0 and tm_year 124 print as month 1 of 2024. Numbers are not
    // padded: five past nine appears as 9:5.
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d/%d/%d AT %d:%d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour,
                  tm.tm_min);
    return buf;
}

// The text is stored under a key made of the kind and the time, such as "RUNTIMEERROR ON 1/2/2024
// AT 9:5". The stamp has no seconds, so two entries of one kind within the same minute get the
// same key.
void logEntry(const char* kind, const std::string& text) {
    if (!interp.trace || logFile.empty()) return;
    platform::profile::write(logFile, "ERRORLOG", std::string(kind) + " ON " + utcStamp(), text);
}

// Only marks the program as finished: it neither throws nor exits, and control goes back to the
// handler that raised the error. Handlers therefore have to return by themselves after raising, as
// the array commands do with `return raiseError(...)`, or they would carry on with bad operands.
void stop(int code, bool warning) {
    endSlice();
    errors.code = code;
    errors.warning = warning;
    platform::window::postQuit();
}

}  // namespace

// Gives the text for a code, or null when the table has none, so callers must test the result.
const char* messageFor(int code) {
    auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), code,
                               [](const Message& m, int c) { return m.code < c; });
    // lower_bound stops at the first code that is not smaller. An unlisted code lands on the next
    // higher entry or on the end, so both tests are needed before the text can be used.
    return it != std::end(kMessages) && it->code == code ? it->text : nullptr;
}

bool isWarningCode(int code) {
    return std::find(std::begin(kWarningCodes), std::end(kWarningCodes), code) != std::end(kWarningCodes);
}

// Sorts the code into warning or error, so commands need not know which one they raise. Code 2007
// is in the warning list and goes to raiseWarning; a code outside the list always stops the
// program, whatever errors.running says.
void raiseError(int code) {
    if (isWarningCode(code)) {
        raiseWarning(code);
        return;
    }
    stop(code, false);
}

// Does nothing while errors.running is set: the stored code stays as it was and the program
// continues, so the raising command must leave its state usable. The code is not checked against
// the warning list, which lets a caller treat any code as a warning.
void raiseWarning(int code) {
    if (errors.running) return;
    stop(code, true);
}

// Stores the code without ending a slice or posting a quit, so the caller has to abandon the start
// itself. The warning list is not consulted: the report always reads as an error.
void setStartupError(int code) {
    errors.code = code;
    errors.warning = false;
}

// Keeps the first 255 bytes and replaces any earlier engine text. No code is set and nothing
// stops, so the text reaches the user only if some error or warning is also recorded; the log
// entry, when logging is on, is written at once.
void reportEngineError(std::string_view text) {
    errors.engineText.assign(text.substr(0, 255));
    logEntry("ENGINEERROR", errors.engineText);
}

// Joins the prefix, the message and the engine text with no separator before the last.
// ArrayOutOfBounds without engine text gives "Runtime Error : Array Accessed out of bounds". A
// code missing from the table still gives the prefix and any engine text, and no pending code
// gives an empty string.
std::string composeReport() {
    if (errors.code <= 0) return {};
    const char* message = messageFor(errors.code);
    std::string text = errors.warning ? "Runtime Warning : " : "Runtime Error : ";
    text += message ? message : "";
    text += errors.engineText;
    return text;
}

// Shows nothing after a normal end, when no code is pending. The log entry is written before the
// message box is opened, so it does not depend on the user closing the box.
void reportAtExit() {
    if (errors.code <= 0) return;
    std::string text = composeReport();
    logEntry("RUNTIMEERROR", text);
    platform::window::restoreArrowCursor();
    platform::window::messageBox("Error In Program", text);
}

// An empty path turns logging off again.
void setLogPath(const std::string& path) { logFile = path; }
const std::string& logPath() { return logFile; }

}  // namespace vantor::core
