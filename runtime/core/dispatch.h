// Handler tables: each module lists its (code, handler) pairs; the dispatch
// table is built from all of them (runtime/core/dispatch.cpp lists the modules).
#pragma once
#include <span>

#include "runtime/core/interpreter.h"

namespace vantor::core {

struct HandlerEntry {
    int code;
    Handler fn;
};
using HandlerTable = std::span<const HandlerEntry>;

// Every module's table, in one list (dispatch.cpp).
std::span<const HandlerTable> allHandlerTables();

// Start-of-run resets of the modules that keep run state, in call order.
using ResetHook = void (*)();
std::span<const ResetHook> allResetHooks();

}  // namespace vantor::core
