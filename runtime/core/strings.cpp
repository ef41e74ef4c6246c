/*
 * Copies text into new heap blocks for cells, finishing each copy before the old block is freed.
 */
#include "runtime/core/strings.h"

namespace vantor::core {

char* newString(std::string_view text) {
    char* s = new char[text.size() + 1];
    if (!text.empty()) std::memcpy(s, text.data(), text.size());
    s[text.size()] = '\0';
    return s;
}

void storeString(Cell& cell, std::string_view text) {
    char* fresh = newString(text);
    freeString(cell.s);
    cell.s = fresh;
}

}  // namespace vantor::core
