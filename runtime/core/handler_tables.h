// Every module that owns command handlers exposes its table here (and, when it
// keeps run state, its start-of-run reset); dispatch.cpp gathers them.
#pragma once
#include "runtime/core/dispatch.h"

namespace vantor::core {
HandlerTable interpreterHandlers();   // SYNC, SYNC ON, SYNC OFF
}  // namespace vantor::core

namespace vantor::media {
core::HandlerTable checklistHandlers();     // checklist queries, LOCK CLI/EDITOR
void resetChecklist();
}  // namespace vantor::media
