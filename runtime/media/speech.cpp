// Speech commands: there is no speech engine, so each reports that none was found.
#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/media/sound_slots.h"

namespace vantor::media::sound {

namespace {

using core::intOperand;
using core::skipOperands;

void say() {
    skipOperands(1);
    core::raiseWarning(kNoSpeech);
}

void sayToSound() {
    skipOperands(1);
    const int32_t n = intOperand();
    if (!inRange(n)) return core::raiseError(kRange);
    if (state.slots[size_t(n)].exists) return core::raiseError(kAlreadyExists);
    core::raiseWarning(kNoSpeech);
}

void sayToFile() {
    skipOperands(2);
    core::raiseWarning(kNoSpeech);
}

// The result cell is left as it was.
void speechExist() {
    skipOperands(1);
    core::raiseWarning(kNoSpeech);
}

constexpr core::HandlerEntry kHandlers[] = {
    {3041, say},
    {3042, sayToSound},
    {3043, sayToFile},
    {3046, speechExist},
};

}  // namespace

}  // namespace vantor::media::sound

namespace vantor::media {
core::HandlerTable speechHandlers() { return sound::kHandlers; }
}  // namespace vantor::media
