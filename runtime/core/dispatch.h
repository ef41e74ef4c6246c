// Handler tables: each module lists its (code, handler) pairs in a table it
// declares in its own header; the dispatch table is built from all of them.
// The lists of tables and resets are the host's (runtime/host/subsystems.cpp):
// core only declares them.
#pragma once
#include <span>

#include "runtime/core/interpreter.h"

namespace vantor::core {

// A plain handler returns to the slice loop after its instruction; a chained
// one (chained<body>) also has a step that runs on into the next instruction.
struct HandlerEntry {
    constexpr HandlerEntry() : code(0), fn(nullptr) {}
    constexpr HandlerEntry(int c, Handler f) : code(c), fn(f) {}
    constexpr HandlerEntry(int c, ChainedHandler h) : code(c), fn(h.fn), step(h.step) {}
    int code;
    Handler fn;
    Step step = nullptr;
};
using HandlerTable = std::span<const HandlerEntry>;

// Every module's table, in one list (defined by the host).
std::span<const HandlerTable> allHandlerTables();

// Start-of-run resets of the modules that keep run state, in call order.
using ResetHook = void (*)();
std::span<const ResetHook> allResetHooks();

}  // namespace vantor::core
