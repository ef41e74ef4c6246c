// Assembles small programs in memory for the language core's unit tests and
// runs them headless, collecting what they print.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/core/console.h"
#include "runtime/core/errors.h"
#include "runtime/core/image.h"
#include "compiler/image_writer.h"
#include "tests/unit/test_image.h"

namespace vantor::test {

inline constexpr int kEnd = 213;

inline std::string& printedText() {
    static std::string text;
    return text;
}

struct CoreProgram {
    compiler::ImageContents contents;

    CoreProgram() = default;
    CoreProgram(const CoreProgram&) = delete;
    CoreProgram& operator=(const CoreProgram&) = delete;
    // The run's strings and arrays go with the program.
    ~CoreProgram() { core::releaseImage(); }

    // Cell numbers of new constants.
    int intConst(int32_t v) {
        contents.intConstants.push_back(v);
        return core::region::kIntConst + int(contents.intConstants.size()) - 1;
    }
    int floatConst(float v) {
        contents.floatConstants.push_back(v);
        return core::region::kFloatConst + int(contents.floatConstants.size()) - 1;
    }
    int stringConst(const std::string& s) {
        contents.stringConstants.push_back(s);
        return core::region::kStringConst + int(contents.stringConstants.size()) - 1;
    }
    // Appends an instruction: its code, then cell operands (cell numbers).
    void op(int code, std::initializer_list<int> cells) {
        contents.code.push_back(code);
        for (int c : cells) contents.code.push_back(compiler::cellRef(c));
    }
    // Appends stored words as they are (addresses, plain numbers).
    void words(std::initializer_list<int32_t> w) {
        for (int32_t v : w) contents.code.push_back(v);
    }
    int here() const { return int(contents.code.size()); }
    // Called once the run has started (after every module's start-of-run reset).
    void (*onStart)() = nullptr;

    // Loads and runs until the program ends; returns the console text.
    std::string run(int maxSlices = 100000) {
        if (contents.stringVariables == 0) contents.stringVariables = 20;
        EXPECT_EQ(load(contents), "");
        core::console::setScreenSink([](std::string_view text, bool newline) {
            printedText() += text;
            if (newline) printedText() += '\n';
        });
        printedText().clear();
        startRun();
        if (onStart) onStart();
        runSlices(maxSlices);
        return printedText();
    }
};

inline core::Cell& cell(int number) { return core::image.cells[size_t(number)]; }
inline int errorCode() { return core::errors.code; }

}  // namespace vantor::test
