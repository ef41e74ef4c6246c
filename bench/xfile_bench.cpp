// .X loading speed: our reader against assimp's importer on the same model
// files in the same run. "Parse" is the file to a document; "Meshes" adds the
// typed views the loader takes (vertices, faces, materials, normals, texture
// coordinates, animation keys), which is the work assimp's import also does.
// assimp runs without post-processing steps.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "runtime/engine3d/xfile/model.h"
#include "runtime/engine3d/xfile/xfile.h"

namespace {

using namespace vantor::xfile;

std::string fixture(const char* name) { return (std::filesystem::path(VANTOR_FIXTURES_DIR) / "x" / name).string(); }

// Binary mode keeps the bytes unchanged, which binary models need. A file that cannot be opened
// gives an empty vector.
std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Walks the node and its descendants depth first, so meshes nested at any level are converted too.
// The sum only gives the caller a value that depends on the work: a mesh of 24 vertices and a set
// of 3 animations add 27. A view that cannot be read adds nothing and the walk goes on.
void views(const Node& n, std::size_t& out) {
    Error e;
    if (n.is("Mesh"))
        if (auto m = readMesh(n, e)) out += m->vertices.size();
    if (n.is("AnimationSet"))
        if (auto s = readAnimationSet(n, e)) out += s->animations.size();
    for (const Node& c : n.children) views(c, out);
}

// The file is opened and read again in each iteration, so the time includes file access;
// OursParseMemory leaves that out.
void OursParseFile(benchmark::State& state, const char* name) {
    const std::string path = fixture(name);
    if (!std::filesystem::exists(path)) return state.SkipWithError("fixture missing");
    for (auto _ : state) {
        Error e;
        auto doc = parseFile(path, e);
        if (!doc) return state.SkipWithError(e.reason.c_str());
        benchmark::DoNotOptimize(doc->objects.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(path)));
}

// Parses anew in each iteration before taking the views, so the difference from OursParseFile is
// roughly the cost of the views alone.
void OursMeshes(benchmark::State& state, const char* name) {
    const std::string path = fixture(name);
    if (!std::filesystem::exists(path)) return state.SkipWithError("fixture missing");
    for (auto _ : state) {
        Error e;
        auto doc = parseFile(path, e);
        if (!doc) return state.SkipWithError(e.reason.c_str());
        std::size_t n = 0;
        for (const Node& o : doc->objects) views(o, n);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(path)));
}

void OursParseMemory(benchmark::State& state, const char* name) {
    const std::string path = fixture(name);
    if (!std::filesystem::exists(path)) return state.SkipWithError("fixture missing");
    // Read once before the timed loop, so only the parser's work is measured.
    const std::vector<uint8_t> bytes = readAll(path);
    for (auto _ : state) {
        Error e;
        auto doc = parse(bytes, e);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void AssimpReadFile(benchmark::State& state, const char* name) {
    const std::string path = fixture(name);
    if (!std::filesystem::exists(path)) return state.SkipWithError("fixture missing");
    for (auto _ : state) {
        // The importer owns the scene it returns, so the scene is valid only inside this
        // iteration. Freeing it is part of the measured time, just as the document is freed in
        // each iteration of the other benchmarks.
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, 0);
        if (!scene) return state.SkipWithError(importer.GetErrorString());
        benchmark::DoNotOptimize(scene->mNumMeshes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(path)));
}

// Registers the four benchmarks for one model, with the first argument as the suffix of their
// names, as in OursMeshes/tiny_text. The last line has no semicolon because the place of use
// supplies it.
#define XFILE_BENCH(name, file)                                                    \
    BENCHMARK_CAPTURE(OursParseMemory, name, file)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(OursParseFile, name, file)->Unit(benchmark::kMillisecond);   \
    BENCHMARK_CAPTURE(OursMeshes, name, file)->Unit(benchmark::kMillisecond);      \
    BENCHMARK_CAPTURE(AssimpReadFile, name, file)->Unit(benchmark::kMillisecond)

XFILE_BENCH(tiny_text, "tiny.x");
XFILE_BENCH(bcn_text, "BCN_Epileptic.X");
XFILE_BENCH(ball_binary, "ball.x");

}  // namespace

BENCHMARK_MAIN();
