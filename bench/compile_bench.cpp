// Compile speed: a generated 10,000-line program (assignments, expressions,
// loops, IFs, commands, function calls, arrays, DATA/READ) from text to image bytes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "runtime/resources/command_db.h"
#include "compiler/codegen.h"
#include "compiler/image_writer.h"

namespace {

// About `lines` lines: blocks of 20 lines repeated with varying names and numbers,
// then one function per 50 blocks. Variable and constant counts stay within limits.
std::string generateProgram(int lines) {
    std::string src = "dim grid(20, 20)\ndim names$(100)\nsync on\n";
    constexpr int kBlockLines = 20;
    int block = 0;
    for (int written = 3; written < lines - 40; written += kBlockLines) {
        const std::string k = std::to_string(block % 400);
        const std::string n = std::to_string(block);
        src += "x" + k + " = x" + k + " + " + n + " * (y" + k + " - 3) / 2\n";
        src += "f" + k + "# = f" + k + "# * 1.5 + sin(x" + k + ") - " + n + ".25\n";
        src += "s" + k + "$ = \"item\" + str$(x" + k + ") + left$(s" + k + "$, 3)\n";
        src += "if x" + k + " > " + n + " and y" + k + " <> 2 then y" + k + " = y" + k + " + 1 else y" + k + " = 0\n";
        src += "for i = 1 to 10 step 2\n";
        src += "  grid(i, " + std::to_string(block % 20) + ") = i * " + n + "\n";
        src += "  inc total, grid(i, 3)\n";
        src += "next i\n";
        src += "while y" + k + " < 5\n";
        src += "  y" + k + " = y" + k + " + 1 : print \"y=\"; y" + k + "\n";
        src += "endwhile\n";
        src += "repeat : dec z, 2 : until z < -" + n + "\n";
        src += "names$(" + std::to_string(block % 100) + ") = upper$(s" + k + "$)\n";
        src += "text 10, 20, names$(" + std::to_string(block % 100) + ")\n";
        src += "ink rgb(255, " + std::to_string(block % 256) + ", 0), 0\n";
        src += "total = total + helper" + std::to_string(block % 20) + "(x" + k + ", f" + k + "#)\n";
        src += "data " + n + ", " + n + ".5, \"d" + n + "\"\n";
        src += "read a, b#, c$\n";
        src += "gosub sub" + std::to_string(block % 20) + "\n";
        src += "rem block " + n + "\n";
        ++block;
    }
    src += "end\n";
    for (int f = 0; f < 20; ++f) {
        src += "sub" + std::to_string(f) + ":\nreturn\n";
        src += "function helper" + std::to_string(f) + "(a, b#)\n";
        src += "  if a > b# then exitfunction a\n";
        src += "endfunction a * 2\n";
    }
    return src;
}

long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

void CompileTenThousandLines(benchmark::State& state) {
    const std::string src = generateProgram(10000);
    const auto lines = std::count(src.begin(), src.end(), '\n');
    // One workspace and one byte buffer for all compiles of the process (the
    // library calls this function several times), as a long-lived process
    // would keep them.
    static vantor::compiler::Workspace workspace;
    static std::vector<uint8_t> bytes;
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        const vantor::compiler::CompileResult& r = vantor::compiler::compileSource(workspace, src, "bench.vtr");
        if (!r.ok) {
            state.SkipWithError(r.diagnostics.substr(0, 300).c_str());
            return;
        }
        vantor::compiler::writeImage(r.image, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    // Pages the compiles faulted in: near 0 once the workspace holds its blocks.
    state.counters["faults"] = double(minorFaults() - faultsBefore) / double(state.iterations());
    state.counters["lines"] = double(lines);
    state.counters["lines/s"] =
        benchmark::Counter(double(lines) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(CompileTenThousandLines)->Unit(benchmark::kMillisecond);

// A database whose names end inside a token ("BEEP 1" before "1.5", "HUM REM"
// before the comment "rem 5"): 10,000 lines of such names against a program
// of the same tokens without a cut ("beep 1 .5 : cls 5"), which scans each
// token once. After a cut the tokens are scanned again only up to the next
// that comes out as before, and only the statement's tokens move.
void CompileNamesCutInsideTokens(benchmark::State& state) {
    const bool cut = state.range(0) != 0;
    const vantor::commands::Database db =
        vantor::commands::parse(std::string(vantor::commands::builtinText()) + "BEEP 1%9980%F\nHUM REM%9981%L\n");
    std::string src;
    for (int i = 0; i < 10000; ++i) src += cut ? "beep 1.5 : hum rem 5\n" : "beep 1 .5 : cls 5\n";
    for (auto _ : state) {
        const vantor::compiler::CompileResult r = vantor::compiler::compileSource(src, "bench.vtr", db);
        if (!r.ok) return state.SkipWithError(r.diagnostics.substr(0, 300).c_str());
        benchmark::DoNotOptimize(r.image);
    }
}
BENCHMARK(CompileNamesCutInsideTokens)->ArgName("cut")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// `compile_bench --source` writes the generated program to standard output
// (scripts/compare_images.sh compiles it with two builds).
int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--source") {
        std::fputs(generateProgram(10000).c_str(), stdout);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
