// Runtime errors and warnings, the message table and the exit report.
#pragma once
#include <string>
#include <string_view>

namespace vantor::core {

// Every code a command raises, by name; runtime/core/errors.cpp gives each its
// message (one row per code, same order).
namespace error {
enum Code : int {
    Unknown = 0,
    RanIntoFunction = 21,
    NotEnoughMemory = 101,
    ArrayOutOfBounds = 102,
    FileTooLargeForArray = 103,
    FileNotLoaded = 104,
    FileDoesNotExist = 105,
    FileAlreadyExists = 106,
    StringOverflow = 107,
    StackOverflow = 108,
    ArrayNameNotValid = 109,
    ValueNotAboveZero = 110,
    DivideByZero = 111,
    SyncRateRange = 112,
    RandomValueNegative = 113,
    IncrementNotVariable = 114,
    DecrementNotVariable = 115,
    BobUnknown = 300,
    BobNumberRange = 301,
    BobDoesNotExist = 302,
    BobBackSaveFlag = 303,
    BobTransparencyFlag = 304,
    RotationAngle = 310,
    ScaleRange = 311,
    SizeNotAboveZero = 312,
    ImageUnknown = 500,
    ImageNumberRange = 501,
    ImageDoesNotExist = 502,
    ImageBitmapTooSmall = 503,
    ImageAreaIllegal = 504,
    ImageTooLargeForTexture = 505,
    BitmapUnknown = 1000,
    BitmapNumberRange = 1001,
    BitmapDoesNotExist = 1002,
    BitmapCannotLoad = 1003,
    BitmapCannotSave = 1004,
    BitmapCannotCreate = 1005,
    BitmapCannotDeleteZero = 1006,
    BitmapNumbersSame = 1007,
    BitmapSourceTooLarge = 1008,
    BitmapZeroOverwrite = 1009,
    BitmapRegionTooLarge = 1010,
    BitmapRegionInvalid = 1011,
    BitmapBlurRange = 1012,
    BitmapFadeRange = 1013,
    ScreenUnknown = 1500,
    DisplaySizeIllegal = 1501,
    DisplayDepth = 1502,
    DisplayModeNotSupported = 1503,
    DisplayModeCannotCreate = 1504,
    AnimationUnknown = 2000,
    AnimationNumberRange = 2001,
    AnimationCannotLoad = 2002,
    AnimationAlreadyExists = 2003,
    AnimationDoesNotExist = 2004,
    AnimationVolumeRange = 2005,
    AnimationSpeedRange = 2006,
    AnimationAlreadyPlaying = 2007,
    AnimationNotPlaying = 2008,
    AnimationAlreadyPaused = 2009,
    AnimationNotPaused = 2010,
    SoundUnknown = 3000,
    SoundNumberRange = 3001,
    SoundCannotLoad = 3002,
    SoundAlreadyExists = 3003,
    SoundDoesNotExist = 3004,
    SoundVolumeRange = 3005,
    SoundFrequencyRange = 3006,
    SoundPanRange = 3007,
    SoundCannotClone = 3021,
    SoundCloneNoSource = 3022,
    SoundCloneNeedsBoth = 3023,
    SpeechEngineNotFound = 3201,
    MusicUnknown = 3500,
    MusicNumberRange = 3501,
    MusicCannotLoad = 3502,
    MusicAlreadyExists = 3503,
    MusicDoesNotExist = 3504,
    MusicVolumeRange = 3505,
    MusicSpeedRange = 3506,
    MusicNotPlaying = 3507,
    ControllerNotAvailable = 4001,
    NoControllerSelected = 4002,
    NoForceFeedbackDevice = 4101,
    MagnitudeRange = 4102,
    DurationNegative = 4103,
    AngleRange = 4104,
    Solid3DUnknown = 7000,
    MeshNumberRange = 7001,
    MeshCannotLoad = 7002,
    MeshDoesNotExist = 7003,
    PercentageRange = 7004,
    PercentageRange2 = 7005,
    ObjectNumberRange = 7006,
    ObjectAlreadyExists = 7007,
    ObjectDoesNotExist = 7008,
    MatrixAlreadyExists = 7009,
    MatrixNumberRange = 7010,
    MatrixSizeIllegal = 7011,
    MatrixSegmentSizeIllegal = 7012,
    MatrixDoesNotExist = 7013,
    MatrixHeightRange = 7014,
    MatrixTooLarge = 7015,
    MatrixTileDoesNotExist = 7016,
    MatrixCoordinateDoesNotExist = 7017,
    ObjectCannotLoad = 7018,
    AngleDegreesRange = 7019,
    ObjectTooManyLimbs = 7020,
    LimbDoesNotExist = 7021,
    LimbsOutOfSequence = 7022,
    LimbDoesNotExist2 = 7023,
    LimbAlreadyExists = 7024,
    LimbsCannotLink = 7025,
    LimbsOutOfSequence2 = 7026,
    LimbAlreadyLinked = 7027,
    MeshTooManyPolygons = 7028,
    FadePercentageRange = 7031,
    ObjectNotXFile = 7101,
    File3dsVersion = 7102,
    ObjectCannotAnimate = 7601,
    ObjectFrameDoesNotExist = 7602,
    ObjectAnimationSpeedRange = 7603,
    ObjectInterpolationRange = 7604,
    ObjectCannotAppend = 7605,
    AppendFrameTooSmall = 7606,
    FogNotSupported = 7901,
    AmbientPercentageRange = 7911,
    FogRangeIllegal = 7912,
    ConvertSourceNot3ds = 7931,
    ConvertDestinationNotX = 7932,
    DirectoryCannotScan = 8001,
    NoMoreFiles = 8002,
    PathDoesNotExist = 8003,
    FileCannotCreate = 8021,
    NoFileToDelete = 8022,
    FileExistsOnChange = 8023,
    NoFileToRename = 8024,
    NoFileToMove = 8025,
    DirectoryCannotCreate = 8101,
    NoDirectoryToDelete = 8102,
    CannotShellExecute = 8103,
    FileCannotOpenRead = 8201,
    FileCannotOpenWrite = 8202,
    FileAlreadyOpen = 8203,
    FileNotOpen = 8204,
    FileCannotRead = 8211,
    FileCannotWrite = 8212,
    FileNumberRange = 8213,
    ChecklistIndexIllegal = 9001,
    ChecklistIndexDoesNotExist = 9002,
    ChecklistOnlyValues = 9003,
    ChecklistOnlyStrings = 9004,
    ChecklistNotFilled = 9005,
    GraphicsCardNotAvailable = 9011,
    TextureMemoryCheckFailed = 9012,
    DisplayMemoryCheckFailed = 9013,
    SystemMemoryCheckFailed = 9014,
    NoCommandFile = 10001,
    NoEnvironment = 10002,
    DriverSetupFailed = 10003,
    DisplayModeSetFailed = 10004,
    SurfacesNotCreated = 10005,
    StartupBitmapNotFound = 10006,
    InputSetupFailed = 10007,
};
}  // namespace error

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
