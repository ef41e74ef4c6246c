// Every .3DS fixture converts, and assimp (an independent reader, test-only)
// reads the same objects, vertices and faces from our .X text as from the
// original file.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/convert/convert.h"
#include "runtime/engine3d/xfile/model.h"
#include "runtime/platform/files.h"

namespace {

namespace fs = std::filesystem;

// Start from a fresh object for each file: readCounts adds to vertices and faces, and countNodes
// adds to objects.
struct Counts {
    unsigned objects = 0;  // nodes that carry meshes
    unsigned meshes = 0;
    unsigned vertices = 0;
    unsigned faces = 0;
};

// A node with three meshes is one object but adds three to meshes, so the two counts check
// grouping separately.
void countNodes(const aiNode* node, Counts& c) {
    if (node->mNumMeshes) ++c.objects;
    for (unsigned i = 0; i < node->mNumChildren; ++i) countNodes(node->mChildren[i], c);
}

// The counts as assimp imports the file, without post-processing.
bool readCounts(const std::string& path, Counts& c, std::string& error) {
    Assimp::Importer importer;
    // The importer owns the scene and frees it on return, so only numbers leave this function.
    // Flags of 0 matter because steps such as joining vertices would change the counts.
    const aiScene* scene = importer.ReadFile(path, 0);
    if (!scene || !scene->mRootNode) {
        error = importer.GetErrorString();
        return false;
    }
    c.meshes = scene->mNumMeshes;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        // Summed over the scene's mesh list, not the nodes, so a mesh used by several nodes counts
        // once.
        c.vertices += scene->mMeshes[i]->mNumVertices;
        c.faces += scene->mMeshes[i]->mNumFaces;
    }
    countNodes(scene->mRootNode, c);
    return true;
}

TEST(Convert3dsWithAssimp, EveryFixtureGivesTheSameObjectsVerticesAndFaces) {
    const fs::path dir = fs::path(VANTOR_FIXTURES_DIR) / "3ds";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no model fixtures at " << dir;
    std::vector<fs::path> models;
    for (const auto& e : fs::directory_iterator(dir)) models.push_back(e.path());
    // An empty fixture directory fails here; otherwise the loop would run zero times and the test
    // would pass.
    ASSERT_FALSE(models.empty());
    const fs::path out = fs::path(vantor::platform::files::tempDir()) / "oracle.x";
    for (const fs::path& model : models) {
        SCOPED_TRACE(model.filename().string());
        std::string why;
        // The output path is shared by all models, so a failed conversion must end the test before
        // an earlier model's file is read in its place.
        ASSERT_EQ(vantor::convert::convert3dsToX(model.string(), out.string(), &why), vantor::convert::kConverted)
            << why;
        Counts original, ours;
        std::string error;
        ASSERT_TRUE(readCounts(model.string(), original, error)) << error;
        ASSERT_TRUE(readCounts(out.string(), ours, error)) << error;
        // Two scenes without faces would compare equal below and prove nothing.
        EXPECT_GT(original.faces, 0u);
        EXPECT_EQ(ours.objects, original.objects);
        EXPECT_EQ(ours.meshes, original.meshes);
        EXPECT_EQ(ours.vertices, original.vertices);
        EXPECT_EQ(ours.faces, original.faces);
        // The written file also reads through our own .X reader, with the same faces.
        vantor::xfile::Error xerror;
        auto doc = vantor::xfile::parseFile(out, xerror);
        ASSERT_TRUE(doc) << xerror.reason;
        unsigned faces = 0;
        // The lambda receives itself as an argument in order to recurse through nested nodes. It
        // must return void because ASSERT_TRUE returns without a value; a failed assertion leaves
        // only the current call, though the test is still marked as failed.
        const auto walk = [&](const auto& self, const vantor::xfile::Node& n) -> void {
            if (n.is("Mesh")) {
                auto mesh = vantor::xfile::readMesh(n, xerror);
                ASSERT_TRUE(mesh) << xerror.reason;
                faces += unsigned(mesh->faces.count());
            }
            for (const auto& c : n.children) self(self, c);
        };
        for (const auto& n : doc->objects) walk(walk, n);
        EXPECT_EQ(faces, original.faces);
    }
}

}  // namespace
