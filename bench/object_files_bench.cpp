// LOAD OBJECT's model reading against assimp's importer on the same .X files
// in the same run: ours is the whole loader up to the object's model (parse,
// frames to limbs, meshes fanned and split into nodes, normals, textures
// looked up, animation keys), assimp's the import without post-processing.
// Both run in an empty folder so the texture search has nothing to walk, but
// for a model loaded in a folder tree.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "runtime/core/interpreter.h"
#include "runtime/display/display.h"
#include "runtime/engine3d/x_loader.h"
#include "runtime/platform/files.h"

namespace {

namespace fs = std::filesystem;

std::string fixture(const char* name) { return (fs::path(VANTOR_FIXTURES_DIR) / "x" / name).string(); }

void OursLoadModel(benchmark::State& state, const char* name) {
    const std::string path = fixture(name);
    if (!fs::exists(path)) return state.SkipWithError("fixture missing");
    for (auto _ : state) {
        vantor::engine3d::LoadedModel model;
        std::string reason;
        if (!vantor::engine3d::readModelFile(path, model, reason)) return state.SkipWithError(reason.c_str());
        benchmark::DoNotOptimize(model.limbCount);
        vantor::engine3d::releaseTextureUses(model.textureUses);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * fs::file_size(path)));
}

void AssimpImport(benchmark::State& state, const char* name) {
    const std::string path = fixture(name);
    if (!fs::exists(path)) return state.SkipWithError("fixture missing");
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, 0);
        if (!scene) return state.SkipWithError(importer.GetErrorString());
        benchmark::DoNotOptimize(scene->mNumMeshes);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * fs::file_size(path)));
}

// A model whose textures (absolute Windows paths, found nowhere) send the
// loader through the whole folder tree it runs in: here one of
// kTreeFolders x kTreeFiles files, about a build folder's size.
constexpr int kTreeFolders = 40, kTreeFiles = 100;
void InAFolderTree(benchmark::State& state, void (*load)(benchmark::State&, const char*)) {
    const fs::path tree = fs::current_path() / "tree";
    for (int d = 0; d < kTreeFolders; ++d) {
        fs::create_directories(tree / std::to_string(d));
        for (int f = 0; f < kTreeFiles; ++f) std::ofstream(tree / std::to_string(d) / (std::to_string(f) + ".o"));
    }
    const fs::path back = fs::current_path();
    fs::current_path(tree);
    load(state, "kwxport_test_cubewithvcolors.x");
    fs::current_path(back);
    fs::remove_all(tree);
}
BENCHMARK_CAPTURE(InAFolderTree, ours_kwxport, OursLoadModel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InAFolderTree, assimp_kwxport, AssimpImport)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursLoadModel, tiny, "tiny.x")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AssimpImport, tiny, "tiny.x")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursLoadModel, sphere, "sphere.x")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AssimpImport, sphere, "sphere.x")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    vantor::display::configure(true, false);
    vantor::core::resetForRun();
    const fs::path empty = fs::path(vantor::platform::files::tempDir()) / "bench";
    fs::create_directories(empty);
    fs::current_path(empty);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
