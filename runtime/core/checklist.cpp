/*
 * Keeps one global checklist that producers fill and command handlers read back. A fill calls
 * beginFill, appends its entries and ends with endFill, whose flag decides whether queries are
 * answered. The value and text queries go through entryFor, which raises the fitting error and
 * leaves the result cell untouched when a request cannot be met.
 */
#include "runtime/core/checklist.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/errors.h"
#include "runtime/core/handler_tables.h"
#include "runtime/core/strings.h"

namespace vantor::core {

Checklist checklist;

void resetChecklist() {
    checklist.count = 0;
    checklist.filled = checklist.givesValues = checklist.givesStrings = false;
    // Clears up to `written`, not `count`, because a new fill resets only the count: after fills
    // of 10 and then 3 entries, entries 4 to 10 still hold old data.
    std::fill_n(checklist.entries.begin(), checklist.written, ChecklistEntry{});
    checklist.written = 0;
    checklist.lockCli = checklist.lockEditor = false;
}

void beginFill(bool givesValues, bool givesStrings) {
    checklist.count = 0;
    checklist.givesValues = givesValues;
    checklist.givesStrings = givesStrings;
}

ChecklistEntry* appendEntry() {
    if (checklist.count >= int32_t(checklist.entries.size())) return nullptr;
    checklist.written = std::max(checklist.written, checklist.count + 1);
    return &checklist.entries[checklist.count++];
}

void setEntryText(ChecklistEntry& e, std::string_view text) {
    const size_t n = std::min(text.size(), sizeof e.text - 1);
    std::memcpy(e.text, text.data(), n);
    e.text[n] = '\0';
}

void appendEntry(std::string_view text) {
    if (ChecklistEntry* e = appendEntry()) setEntryText(*e, text);
}

void appendEntry(std::string_view text, int32_t a) {
    if (ChecklistEntry* e = appendEntry()) {
        setEntryText(*e, text);
        e->a = a;
    }
}

void endFill(bool filled) { checklist.filled = filled; }

namespace {

// Shared checks of the queries; returns the entry or nullptr after raising.
const ChecklistEntry* entryFor(int32_t index, bool wantStrings) {
    // The order of the tests decides the error. With 3 entries of the requested kind, index 300
    // raises 9001 and index 5 raises 9002, while an unfilled list raises 9005 for any index.
    if (!checklist.filled) return raiseError(9005), nullptr;
    if (index < 1 || index > 256) return raiseError(9001), nullptr;
    if (wantStrings ? !checklist.givesStrings : !checklist.givesValues)
        return raiseError(wantStrings ? 9003 : 9004), nullptr;
    if (index > checklist.count) return raiseError(9002), nullptr;
    return &checklist.entries[index - 1];
}

template <int32_t ChecklistEntry::*Field>
void valueQuery() {
    Cell& result = operand();
    const int32_t index = intOperand();
    if (const ChecklistEntry* e = entryFor(index, false)) result.i = e->*Field;
}

void stringQuery() {
    Cell& result = operand();
    const int32_t index = intOperand();
    if (const ChecklistEntry* e = entryFor(index, true)) storeString(result, e->text);
}

void quantity() {
    Cell& result = operand();
    if (!checklist.filled) return raiseError(9005);
    result.i = checklist.count;
}

// resetChecklist also drops both locks, so they are saved and put back: emptying the list must not
// unlock anything.
void emptyChecklist() {
    const bool cli = checklist.lockCli, editor = checklist.lockEditor;
    resetChecklist();
    checklist.lockCli = cli;
    checklist.lockEditor = editor;
}

constexpr HandlerEntry kHandlers[] = {
    {9501, emptyChecklist},
    {9551, quantity},
    {9552, valueQuery<&ChecklistEntry::a>},
    {9553, valueQuery<&ChecklistEntry::b>},
    {9554, valueQuery<&ChecklistEntry::c>},
    {9555, valueQuery<&ChecklistEntry::d>},
    {9556, stringQuery},
    {9991, [] { checklist.lockCli = true; }},
    {9992, [] { checklist.lockCli = false; }},
    {9993, [] { checklist.lockEditor = true; }},
    {9994, [] { checklist.lockEditor = false; }},
};

}  // namespace

core::HandlerTable checklistHandlers() { return kHandlers; }

}  // namespace vantor::core
