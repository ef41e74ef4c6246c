// Reads every shared .X model with our reader and with assimp and compares
// what both keep the same way: frame names in depth-first order, and per mesh
// and material the number of face corners and of triangles after fanning.
// assimp gives every face corner a vertex of its own and splits meshes by
// material, so vertex counts are compared as corner counts.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "runtime/engine3d/xfile/model.h"
#include "runtime/engine3d/xfile/xfile.h"

namespace fs = std::filesystem;
using namespace vantor::xfile;

namespace {

struct Part {
    unsigned corners = 0;
    unsigned triangles = 0;
    bool operator==(const Part&) const = default;
    auto operator<=>(const Part&) const = default;
};

struct Summary {
    std::vector<std::string> frames;
    std::vector<Part> parts;  // one per mesh and used material
};

std::ostream& operator<<(std::ostream& os, const Part& p) { return os << p.corners << "c/" << p.triangles << "t"; }

// Our side: frames depth first; each mesh split by the material index of its faces.
// assimp folds an unnamed frame nested in another frame into that frame (its
// meshes move up), so such frames are left out of the list.
void ours(const Node& n, Summary& s, Error& error, bool inFrame = false) {
    if (n.is("Frame") && !(inFrame && n.name.empty())) s.frames.push_back(n.name);
    if (n.is("Mesh")) {
        auto mesh = readMesh(n, error);
        ASSERT_TRUE(mesh) << error.reason;
        std::map<uint32_t, Part> byMaterial;
        for (std::size_t f = 0; f < mesh->faces.count(); ++f) {
            uint32_t m = 0;
            if (mesh->materialList && f < mesh->materialList->faceMaterials.size())
                m = mesh->materialList->faceMaterials[f];
            const unsigned size = mesh->faces.sizes[f];
            byMaterial[m].corners += size;
            byMaterial[m].triangles += size >= 3 ? size - 2 : 0;
        }
        for (auto& [m, p] : byMaterial) s.parts.push_back(p);
    }
    for (const Node& c : n.children) ours(c, s, error, inFrame || n.is("Frame"));
}

void theirs(const aiScene* scene, const aiNode* node, Summary& s, bool isRoot) {
    // assimp adds a root of its own above top-level frames and meshes.
    if (!isRoot || std::string(node->mName.C_Str()) != "$dummy_root") s.frames.push_back(node->mName.C_Str());
    for (unsigned k = 0; k < node->mNumMeshes; ++k) {
        const aiMesh* m = scene->mMeshes[node->mMeshes[k]];
        Part p;
        p.corners = m->mNumVertices;
        for (unsigned f = 0; f < m->mNumFaces; ++f)
            p.triangles += m->mFaces[f].mNumIndices >= 3 ? m->mFaces[f].mNumIndices - 2 : 0;
        s.parts.push_back(p);
    }
    for (unsigned k = 0; k < node->mNumChildren; ++k) theirs(scene, node->mChildren[k], s, false);
}

class Oracle : public testing::TestWithParam<const char*> {};

TEST_P(Oracle, AgreesWithAssimp) {
    const fs::path path = fs::path(VANTOR_FIXTURES_DIR) / "x" / GetParam();
    if (!fs::exists(path)) GTEST_SKIP() << "no model fixture " << path;
    Error error;
    auto doc = parseFile(path, error);
    ASSERT_TRUE(doc) << errorName(error.code) << ": " << error.reason;
    Summary a;
    for (const Node& n : doc->objects) ours(n, a, error);
    ASSERT_FALSE(a.parts.empty()) << "every shared model has a mesh";

    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path.string(), 0);
    ASSERT_TRUE(scene && scene->mRootNode) << "assimp: " << importer.GetErrorString();
    Summary b;
    theirs(scene, scene->mRootNode, b, true);

    // assimp names the root after the file when the file has no single top frame;
    // drop a first name that we do not have.
    if (!b.frames.empty() && (a.frames.empty() || b.frames.front() != a.frames.front()) &&
        b.frames.size() == a.frames.size() + 1)
        b.frames.erase(b.frames.begin());
    EXPECT_EQ(a.frames, b.frames);
    // Meshes outside frames hang on assimp's root, so compare the parts as sets.
    std::sort(a.parts.begin(), a.parts.end());
    std::sort(b.parts.begin(), b.parts.end());
    EXPECT_EQ(a.parts, b.parts);
}

INSTANTIATE_TEST_SUITE_P(Xfile, Oracle,
                         testing::Values("tiger.x", "seafloor.x", "Cube.x", "room.x", "sphere.x", "tiny.x",
                                         "BCN_Epileptic.X", "kwxport_test_cubewithvcolors.x", "test_cube_text.x",
                                         "test_cube_binary.x", "test_cube_compressed.x", "sphere0.x", "ball.x"),
                         [](const auto& info) {
                             std::string n = info.param;
                             std::replace_if(
                                 n.begin(), n.end(),
                                 [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return n;
                         });

}  // namespace
