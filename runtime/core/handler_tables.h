// Core's own handler tables and start-of-run resets. Like every other module's,
// they are listed by the host (runtime/host/subsystems.cpp).
#pragma once
#include "runtime/core/dispatch.h"

namespace vantor::core {
HandlerTable interpreterHandlers();  // SYNC, SYNC ON, SYNC OFF
HandlerTable operatorHandlers();     // operators and assignment
HandlerTable flowHandlers();         // jumps, loops, GOSUB, functions, DATA, END
void resetFlow();
HandlerTable printHandlers();  // PRINT, PRINTC
HandlerTable arrayHandlers();  // DIM, UNDIM, element reads and writes
void resetArrays();
HandlerTable stringFunctionHandlers();  // string functions, conversions, CL$
HandlerTable mathsHandlers();           // maths functions, RND, RANDOMIZE
HandlerTable timeHandlers();            // TIMER, dates, SLEEP/WAIT, INC/DEC
void resetTime();
HandlerTable checklistHandlers();  // checklist queries, LOCK CLI/EDITOR
void resetChecklist();
}  // namespace vantor::core
