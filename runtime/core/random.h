// The language's random generator (the original C library's rand): one state
// for the process, shared by RND, RANDOMIZE and every engine that draws.
#pragma once

#include <cstdint>

namespace vantor::core {

int32_t nextRandom();            // 0..32767, advancing the state
void seedRandom(uint32_t seed);  // as RANDOMIZE

}  // namespace vantor::core
