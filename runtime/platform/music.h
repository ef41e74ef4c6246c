// Music playback as the music engine sees it: pieces (MIDI, MP3, WAV files)
// opened under an alias, positioned and played by that alias. A backend is
// made once per process; the null backend (music_null.cpp) opens nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vantor::platform::music {

class Player {
public:
    virtual ~Player() = default;
    // Opens the file at `path` under `alias` (an alias in use is closed
    // first); false with `why` set when the file cannot be played.
    virtual bool open(std::string_view alias, const std::string& path, std::string* why) = 0;
    // Length and position in milliseconds; 0 for an alias that is not open.
    virtual int64_t length(std::string_view alias) = 0;
    virtual int64_t position(std::string_view alias) = 0;
    // From the start (or the current position for resume); false for an
    // alias that is not open.
    virtual bool play(std::string_view alias, bool loop) = 0;
    virtual bool stop(std::string_view alias) = 0;
    virtual bool pause(std::string_view alias) = 0;
    virtual bool resume(std::string_view alias) = 0;
    // Whether it is playing now (a piece that reached its end is not).
    virtual bool playing(std::string_view alias) = 0;
    virtual void close(std::string_view alias) = 0;

    // Gain and tempo in percent (100 = as written; tempo 0 holds the piece
    // still); both 100 after opening and kept across plays.
    virtual void setVolume(std::string_view, int32_t) {}
    virtual void setSpeed(std::string_view, int32_t) {}
    // Renders what the playing pieces sound since the last call, up to
    // platform::clock::now(); positions advance only here.
    virtual void advance() {}
};

// The backend that plays nothing: every open fails with a reason.
std::unique_ptr<Player> makeNullPlayer();
// MIDI files on FluidSynth (loaded with dlopen on the first open) with a General
// MIDI SoundFont, and sound files (WAV, MP3, Ogg Vorbis... whatever the video
// decoder opens) decoded, all mixed into the audio output. Lengths and
// positions are in milliseconds.
std::unique_ptr<Player> makeFilePlayer();

}  // namespace vantor::platform::music
