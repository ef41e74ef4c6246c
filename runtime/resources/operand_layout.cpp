#include "runtime/resources/operand_layout.h"

#include <iterator>
#include <vector>

namespace vantor::commands {

namespace {

// The one rule behind both lookups: a control code's own layout wins; else the
// database entry's signature, unless the entry takes the rest of the line.
bool layoutOf(const ControlCode* cc, const Command* cmd, std::string_view& layout) {
    if (cc) {
        layout = cc->layout;
        return true;
    }
    if (!cmd || cmd->takesRestOfLine()) return false;
    layout = cmd->operands();
    return true;
}

}  // namespace

bool operandLayout(const Database& db, int c, std::string& name, std::string& layout) {
    const ControlCode* cc = controlCode(c);
    const Command* cmd = db.byCode(c);
    std::string_view letters;
    if (!layoutOf(cc, cmd, letters)) return false;
    name = cmd ? cmd->name : cc->name;
    layout = std::string(letters);
    return true;
}

LayoutTable::LayoutTable(const Database& db) {
    layouts_.reserve(db.commands.size() + std::size(kControlCodes));
    auto set = [&](int code, std::string_view letters) {
        layouts_.push_back(letters);
        slot_[size_t(code)] = uint16_t(layouts_.size());
    };
    // The first entry of a code decides, as Database::byCode finds it; a
    // control code's own layout replaces it afterwards.
    std::vector<bool> seen(kLayoutCodes);
    for (const Command& cmd : db.commands) {
        if (cmd.code < 0 || cmd.code >= kLayoutCodes || seen[size_t(cmd.code)]) continue;
        seen[size_t(cmd.code)] = true;
        std::string_view letters;
        if (layoutOf(nullptr, &cmd, letters)) set(cmd.code, letters);
    }
    for (const ControlCode& cc : kControlCodes) set(cc.code, cc.layout);
}

const LayoutTable& builtinLayouts() {
    static const LayoutTable table(builtin());
    return table;
}

}  // namespace vantor::commands
