// Helpers for unit tests: build images in memory and run them.
#pragma once
#include <cstdint>
#include <string>

#include "compiler/image_writer.h"

namespace vantor::test {

// Writes and loads `contents`; returns the loader's error text ("" on success).
std::string load(const compiler::ImageContents& contents);
// Starts a run the way the host does (dispatch table, reset, running flag).
void startRun();
// Loads a program that only syncs and starts it: the ground for tests that run
// single handlers against a live variable area.
void startIdleProgram();
// Runs slices until a quit is requested or `maxSlices` ran; returns the count.
int runSlices(int maxSlices);

}  // namespace vantor::test
