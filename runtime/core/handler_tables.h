// Every module that owns command handlers exposes its table here (and, when it
// keeps run state, its start-of-run reset); dispatch.cpp gathers them.
#pragma once
#include "runtime/core/dispatch.h"

namespace vantor::core {
HandlerTable interpreterHandlers();   // SYNC, SYNC ON, SYNC OFF
HandlerTable operatorHandlers();      // operators and assignment
HandlerTable flowHandlers();          // jumps, loops, GOSUB, functions, DATA, END
void resetFlow();
HandlerTable printHandlers();         // PRINT, PRINTC
HandlerTable arrayHandlers();         // DIM, UNDIM, element reads and writes
void resetArrays();
HandlerTable stringFunctionHandlers();  // string functions, conversions, CL$
HandlerTable mathsHandlers();         // maths functions, RND, RANDOMIZE
HandlerTable timeHandlers();          // TIMER, dates, SLEEP/WAIT, INC/DEC
void resetTime();
HandlerTable arrayFileHandlers();     // SAVE ARRAY, LOAD ARRAY
}  // namespace vantor::core

namespace vantor::media {
core::HandlerTable checklistHandlers();     // checklist queries, LOCK CLI/EDITOR
void resetChecklist();
core::HandlerTable fileChannelHandlers();   // file channels 1-32
void resetFileChannels();
core::HandlerTable directoryHandlers();     // directories, walk, listings, file changes
void resetDirectories();
core::HandlerTable inputHandlers();         // keys, mouse, joysticks, force feedback
void resetInput();
core::HandlerTable soundHandlers();         // sounds 1-1024
core::HandlerTable sound3dHandlers();       // 3D sounds and the listener
core::HandlerTable speechHandlers();        // speech (no engine)
void resetSound();
}  // namespace vantor::media

namespace vantor::host {
core::HandlerTable hostHandlers();          // SYNC RATE, DISABLE/ENABLE ESCAPEKEY
void resetHost();
}  // namespace vantor::host
namespace vantor::display {
core::HandlerTable displayHandlers();       // display modes, screen queries, emulation, memory
core::HandlerTable bitmapHandlers();        // bitmaps 0-31 and their queries
core::HandlerTable drawingHandlers();       // INK, CLS, DOT, LINE, BOX, CIRCLE, ELLIPSE, POINT[, RGB[
void resetDisplay();
core::HandlerTable textHandlers();          // console text, INPUT, TEXT, fonts and text queries
void resetText();
core::HandlerTable imageHandlers();         // GET/PASTE/LOAD/SAVE/DELETE IMAGE
void resetImages();
core::HandlerTable spriteHandlers();        // sprites and bobs, collision
void resetSprites();
}  // namespace vantor::display
