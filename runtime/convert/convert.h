// The model converter: 3D Studio .3DS files to DirectX .X text, for 3DS2X and
// for loading .3DS files as objects (converted to workfile.x, then loaded).
//
// A .3DS file is outside input: a chunk that runs past its parent or the file,
// a count that does not fit its chunk, a name without its terminator, nesting
// too deep, or a face naming a missing vertex stops the conversion with
// kMalformedSource and nothing is written.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "runtime/core/dispatch.h"

namespace vantor::convert {

inline constexpr int kConverted = 0;
inline constexpr int kCannotOpenSource = -4;
inline constexpr int kMalformedSource = -5;

struct Conversion {
    int result = kConverted;
    std::string text;   // the .X text (empty unless result is kConverted)
    std::string error;  // why a malformed source was refused
};

// Both reading passes over the bytes of a .3DS file.
Conversion convert3ds(std::span<const uint8_t> bytes);

// Converts the file `source` into the .X text file `destination` (replaced).
// Returns kConverted, kCannotOpenSource (nothing written) or kMalformedSource
// (nothing written; `why` says why).
int convert3dsToX(const std::string& source, const std::string& destination, std::string* why = nullptr);

// Converts `source` into "workfile.x" in the private temp directory and returns
// kConverted with `xPath` set to that file; the caller deletes it after loading.
int convert3dsToWorkfile(const std::string& source, std::string& xPath, std::string* why = nullptr);

core::HandlerTable convertHandlers();  // 3DS2X

}  // namespace vantor::convert
