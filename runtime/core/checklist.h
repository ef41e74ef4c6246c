// The one shared checklist that every PERFORM CHECKLIST FOR ... command fills.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace vantor::core {

struct ChecklistEntry {
    int32_t a = -1, b = -1, c = -1, d = -1;
    char text[256] = {};
};

struct Checklist {
    int32_t count = 0;
    bool filled = false;
    bool givesValues = false;
    bool givesStrings = false;
    std::array<ChecklistEntry, 256> entries;
    int32_t written = 0;  // entries below this may differ from their defaults
    bool lockCli = false;
    bool lockEditor = false;
};
extern Checklist checklist;

// The filling protocol. Fields a producer does not supply keep their old
// contents; appending past entry 256 is ignored; texts are cut to 255 characters.
void beginFill(bool givesValues, bool givesStrings);
ChecklistEntry* appendEntry();  // nullptr when full
void appendEntry(std::string_view text);
void appendEntry(std::string_view text, int32_t a);
void endFill(bool filled);

void setEntryText(ChecklistEntry& e, std::string_view text);

}  // namespace vantor::core
