// Drives single command handlers in unit tests: operand cells made on demand
// (integers, reals, text) and one instruction run on them, its handler found by
// code in the tables the test names.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/dispatch.h"
#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"

namespace vantor::test {

class Handlers {
public:
    explicit Handlers(std::initializer_list<core::HandlerTable> tables) : tables_(tables) {}

    // Cells live as long as the fixture, so a handler may keep what it was given.
    core::Cell* integer(int32_t v) {
        core::Cell* c = make();
        c->i = v;
        return c;
    }
    core::Cell* real(float v) {
        core::Cell* c = make();
        c->f = v;
        return c;
    }
    core::Cell* text(const std::string& s) {
        core::Cell* c = make();
        c->s = strings_.emplace_back(std::make_unique<std::string>(s))->data();
        return c;
    }

    // Runs one instruction of `code` on its operand cells and returns the error
    // or warning it raised. Checks that the handler read exactly its operands;
    // the program's cursor is given back afterwards, so its own slices go on.
    int run(int code, const std::vector<core::Cell*>& operands) {
        core::errors.code = 0;
        core::Handler handler = nullptr;
        for (core::HandlerTable t : tables_)
            for (const core::HandlerEntry& e : t)
                if (e.code == code) handler = e.fn;
        EXPECT_TRUE(handler) << "no handler for code " << code;
        if (!handler) return -1;
        std::vector<core::Word> words;
        for (core::Cell* c : operands) words.emplace_back().cell = c;
        const auto programCursor = core::interp.cursor;
        core::interp.cursor = words.data();
        handler();
        EXPECT_EQ(core::interp.cursor, words.data() + words.size()) << "code " << code;
        core::interp.cursor = programCursor;
        return core::errors.code;
    }
    // A query of object `n`: its integer or real result.
    int32_t ask(int code, int32_t n) {
        core::Cell* r = integer(-7);
        run(code, {r, integer(n)});
        return r->i;
    }
    float askFloat(int code, int32_t n) {
        core::Cell* r = real(-7);
        run(code, {r, integer(n)});
        return r->f;
    }

private:
    core::Cell* make() { return cells_.emplace_back(std::make_unique<core::Cell>()).get(); }

    std::vector<core::HandlerTable> tables_;
    std::vector<std::unique_ptr<core::Cell>> cells_;
    std::vector<std::unique_ptr<std::string>> strings_;
};

}  // namespace vantor::test
