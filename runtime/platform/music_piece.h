// One opened piece of music as the player drives it. MIDI files are played by
// a synthesiser (music_fluidsynth.cpp), any other sound file the decoder opens
// (WAV, MP3, Ogg Vorbis...) is decoded (music_decoded.cpp); both queue what
// they sound on an audio stream of their own, mixed into the audio output.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace vantor::platform::music {

class Piece {
public:
    virtual ~Piece() = default;
    // In milliseconds; the position stays below the length until the piece
    // has really ended, so a length the file overstates is never cut short.
    virtual int64_t lengthMs() const = 0;
    virtual int64_t positionMs() const = 0;
    // Playing and not at its end.
    virtual bool playing() const = 0;
    // From where it stands; from the start once it reached its end.
    virtual void play() = 0;
    // Silent at once, holding the position (play goes on from there).
    virtual void stop() = 0;
    // Holds the position; what is already queued plays out.
    virtual void pause() = 0;
    virtual void setVolume(int32_t percent) = 0;
    virtual void setSpeed(int32_t percent) = 0;
    // Renders `ms` of output while playing.
    virtual void render(uint32_t ms) = 0;
};

// Null with `why` set when the file cannot be played.
std::unique_ptr<Piece> openMidiPiece(const std::string& path, std::string* why);
std::unique_ptr<Piece> openDecodedPiece(const std::string& path, std::string* why);

}  // namespace vantor::platform::music
