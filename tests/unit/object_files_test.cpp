// Object files and object animation without a device: the loader's model of
// every shared .X fixture against the reader's own view of the file, the
// texture cache, limbs bound by frame name, key values and the quaternion
// helpers the poses are built with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/interpreter.h"
#include "runtime/display/display.h"
#include "runtime/engine3d/animation.h"
#include "runtime/engine3d/objects.h"
#include "runtime/engine3d/textures.h"
#include "runtime/engine3d/x_loader.h"
#include "runtime/engine3d/xfile/model.h"
#include "runtime/platform/bmp.h"
#include "runtime/platform/files.h"
#include "tests/unit/scratch_dir.h"

namespace vantor::engine3d {
namespace {

namespace fs = std::filesystem;

constexpr float kEps = 1e-5f;

struct ObjectFiles : ::testing::Test {
    void SetUp() override {
        display::configure(true, false);
        core::resetForRun();
    }
};

// Frame names depth first, below the root.
void frameNames(const Frame& f, std::vector<std::string>& out) {
    for (const auto& c : f.children) {
        out.push_back(c->name);
        frameNames(*c, out);
    }
}
void triangleCounts(const Frame& f, std::vector<size_t>& out) {
    for (const MeshNode& n : f.meshes)
        if (!n.indices.empty()) out.push_back(n.indices.size() / 3);
    for (const auto& c : f.children) triangleCounts(*c, out);
}

// The reader's view: frames depth first and, per mesh, triangles per used material.
void readerView(const xfile::Node& n, std::vector<std::string>& frames, std::vector<size_t>& parts) {
    if (n.is("Frame")) frames.push_back(n.name);
    if (n.is("Mesh")) {
        xfile::Error error;
        auto mesh = xfile::readMesh(n, error);
        ASSERT_TRUE(mesh) << error.reason;
        std::vector<uint32_t> faceOf;
        mesh->faces.triangles(&faceOf);
        const bool split = mesh->materialList && mesh->materialList->materialCount >= 2;
        std::map<uint32_t, size_t> byMaterial;
        for (uint32_t f : faceOf) {
            const auto& fm = split ? mesh->materialList->faceMaterials : std::vector<uint32_t>{};
            ++byMaterial[fm.empty() ? 0 : fm[std::min<size_t>(f, fm.size() - 1)]];
        }
        for (auto& [m, count] : byMaterial) parts.push_back(count);
    }
    for (const xfile::Node& c : n.children) readerView(c, frames, parts);
}

class Fixture : public ObjectFiles, public ::testing::WithParamInterface<const char*> {};

TEST_P(Fixture, LoadsWithTheReadersFramesAndTrianglesPerMaterial) {
    const fs::path path = fs::path(VANTOR_FIXTURES_DIR) / "x" / GetParam();
    if (!fs::exists(path)) GTEST_SKIP() << "no model fixture " << path;
    LoadedModel model;
    std::string reason;
    ASSERT_TRUE(readModelFile(path.string(), model, reason)) << reason;
    xfile::Error error;
    auto doc = xfile::parseFile(path, error);
    ASSERT_TRUE(doc);
    std::vector<std::string> frames, ourFrames;
    std::vector<size_t> parts, ourParts;
    for (const xfile::Node& n : doc->objects) readerView(n, frames, parts);
    frameNames(*model.root, ourFrames);
    triangleCounts(*model.root, ourParts);
    EXPECT_EQ(ourFrames, frames);
    EXPECT_EQ(model.limbCount, int32_t(frames.size()) + 1);
    std::sort(parts.begin(), parts.end());
    std::sort(ourParts.begin(), ourParts.end());
    EXPECT_EQ(ourParts, parts);
    releaseTextureUses(model.textureUses);
}

INSTANTIATE_TEST_SUITE_P(SharedModels, Fixture,
                         ::testing::Values("tiger.x", "seafloor.x", "Cube.x", "room.x", "sphere.x", "tiny.x",
                                           "BCN_Epileptic.X", "kwxport_test_cubewithvcolors.x", "test_cube_text.x",
                                           "test_cube_binary.x", "test_cube_compressed.x", "sphere0.x", "ball.x"),
                         [](const auto& info) {
                             std::string n = info.param;
                             std::replace_if(
                                 n.begin(), n.end(), [](char c) { return !std::isalnum((unsigned char)c); }, '_');
                             return n;
                         });

// A small model: frames A(B(C), D) with a three-material mesh in B, a mesh
// with too few normals in D, and an animation that names C only.
constexpr const char* kNested = R"(xof 0302txt 0032
Frame A {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1;; }
  Frame B {
    Mesh body {
      4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;;
      3; 3;0,1,2;, 3;0,2,3;, 4;0,1,2,3;;
      MeshMaterialList { 3; 3; 0, 1, 2;;
        Material { 1;0;0;0.5;; 12; 0.5;0.25;0;; 0;0;0.75;; }
        Material { 0;1;0;1;; 0; 0;0;0;; 0;0;0;; }
        Material { 0;0;1;1;; 0; 0;0;0;; 0;0;0;; }
      }
    }
    Frame C { }
  }
  Frame D {
    Mesh flat {
      3; 0;0;0;, 1;0;0;, 0;1;0;;
      1; 3;0,1,2;;
      MeshNormals { 1; 0;0;-1;; 1; 3;0,0,0;; }
    }
  }
}
AnimationSet walk {
  Animation { { C } AnimationKey { 2; 2; 10;3;1,2,3;;, 20;3;3,4,5;;; } }
}
)";

fs::path writeTemp(const std::string& name, const std::string& text) {
    const fs::path p = fs::path(platform::files::tempDir()) / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

TEST_F(ObjectFiles, NestedFramesSplitMaterialsNormalsAndBinding) {
    LoadedModel model;
    std::string reason;
    ASSERT_TRUE(readModelFile(writeTemp("nested.x", kNested).string(), model, reason)) << reason;
    std::vector<std::pair<std::string, int32_t>> limbs;
    const auto walk = [&](const auto& self, const Frame& f) -> void {
        for (const auto& c : f.children) limbs.push_back({c->name, c->limb}), self(self, *c);
    };
    walk(walk, *model.root);
    EXPECT_EQ(limbs, (std::vector<std::pair<std::string, int32_t>>{{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}}));
    EXPECT_EQ(model.limbCount, 5);
    const Frame& a = *model.root->children[0];
    EXPECT_EQ(a.local.translation().x, 5);
    EXPECT_EQ(a.local.translation().z, 7);

    // body: one node per material, every vertex kept, faces by material (the quad fans into two).
    const Frame& b = *a.children[0];
    ASSERT_EQ(b.meshes.size(), 3u);
    const size_t expected[] = {1, 1, 2};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(b.meshes[i].name, "body_" + std::to_string(i));
        EXPECT_EQ(b.meshes[i].limb, 2);
        EXPECT_EQ(b.meshes[i].vertices.size(), 4u);
        EXPECT_EQ(b.meshes[i].indices.size() / 3, expected[i]);
        EXPECT_NE(b.meshes[i].textureSlot, 0) << "coloured materials get colour textures";
    }
    EXPECT_NE(b.meshes[0].textureSlot, b.meshes[1].textureSlot);
    // Each node keeps its material: face colour as diffuse and ambient, power, specular, emissive.
    const Material red{{1, 0, 0, 0.5f}, {1, 0, 0, 0.5f}, {0.5f, 0.25f, 0, 1}, {0, 0, 0.75f, 1}, 12};
    EXPECT_EQ(b.meshes[0].material, red);
    EXPECT_EQ(b.meshes[1].material.diffuse, (Colour4{0, 1, 0, 1}));
    EXPECT_EQ(b.meshes[2].material.ambient, (Colour4{0, 0, 1, 1}));

    // flat: one normal for three vertices is ignored; generated normals face +z
    // ((b - a) x (c - b) of a counter-clockwise triangle in x-y).
    const MeshNode& flat = a.children[1]->meshes.at(0);
    ASSERT_EQ(flat.normals.size(), 3u);
    for (const Vec3& n : flat.normals) EXPECT_NEAR(n.z, 1.0f, kEps);

    // The animation drives the frame it names (C = limb 3), not limb 1.
    ASSERT_TRUE(model.hasAnimation);
    ASSERT_EQ(model.animation.tracks.size(), 1u);
    EXPECT_EQ(model.animation.tracks[0].limb, 3);
    EXPECT_EQ(totalFramesOf(model.animation), 20);
    releaseTextureUses(model.textureUses);
}

TEST_F(ObjectFiles, RefusedFilesGiveAReason) {
    struct Case {
        const char* text;
    } cases[] = {{"not a model"},
                 {"xof 0302txt 0032\nFrame A { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; } }\n"},
                 {"xof 0302txt 0032\nFrame A {\n"}};
    for (const Case& c : cases) {
        LoadedModel model;
        std::string reason;
        EXPECT_FALSE(readModelFile(writeTemp("bad.x", c.text).string(), model, reason)) << c.text;
        EXPECT_FALSE(reason.empty());
    }
}

// A model whose one material names `texture`.
std::string texturedModel(const std::string& texture) {
    return "xof 0302txt 0032\nMesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
           "MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"" +
           texture + "\"; } } } }\n";
}

TEST_F(ObjectFiles, TexturesAreFoundByTheBmpRuleAndShared) {
    // A folder tree with sub/skin.bmp and sub/plain, searched from the current folder.
    test::ScratchDir tree("vantor-textures");
    fs::create_directories(tree / "sub");
    auto picture = platform::Surface::create(2, 2, display::displayFormat());
    ASSERT_TRUE(picture);
    for (const char* name : {"SKIN.BMP", "plain"})
        ASSERT_TRUE(platform::bmp::save(*picture, (tree / "sub" / name).string()));
    tree.enter();
    const auto load = [&](const std::string& texture) {
        LoadedModel model;
        std::string reason;
        EXPECT_TRUE(readModelFile(writeTemp("t.x", texturedModel(texture)).string(), model, reason)) << reason;
        return model;
    };
    LoadedModel first = load("skin.tga"), second = load("Skin.tga"), third = load("skin.tga");
    LoadedModel plain = load("plain"), missing = load("none.tga");
    // Names with folders: found in those folders, else by the file name alone;
    // a dot in a folder name is no extension.
    LoadedModel inFolder = load("SUB\\skin.tga"), byName = load("elsewhere/skin.tga"), dotted = load("v1.2\\plain");
    EXPECT_EQ(inFolder.root->meshes.at(0).textureName, "SUB\\skin.bmp");
    EXPECT_EQ(dotted.root->meshes.at(0).textureName, "v1.2\\plain");
    for (const LoadedModel* m : {&inFolder, &byName, &dotted}) {
        EXPECT_NE(m->root->meshes.at(0).textureSlot, 0) << m->root->meshes[0].textureName;
        releaseTextureUses(m->textureUses);
    }

    const int32_t skin = first.root->meshes.at(0).textureSlot;
    EXPECT_NE(skin, 0);
    EXPECT_EQ(first.root->meshes[0].textureName, "skin.bmp");
    EXPECT_EQ(third.root->meshes[0].textureSlot, skin) << "same name: one shared texture";
    EXPECT_NE(second.root->meshes[0].textureSlot, 0) << "the search ignores letter case";
    EXPECT_NE(plain.root->meshes[0].textureSlot, 0) << "a name without a dot is used unchanged";
    EXPECT_EQ(missing.root->meshes[0].textureSlot, 0) << "white material, no texture";

    releaseTextureUses(first.textureUses);
    EXPECT_TRUE(validTexture(skin)) << "the other model still wears it";
    releaseTextureUses(third.textureUses);
    EXPECT_FALSE(validTexture(skin));
    releaseTextureUses(second.textureUses);
    releaseTextureUses(plain.textureUses);
}

// --- Key values and quaternions ---

Quaternion aboutZ(float degrees) {
    const float h = degrees * kDegreesToRadians / 2;
    return {std::cos(h), 0, 0, std::sin(h)};
}

TEST(AnimationKeys, ValuesBeforeBetweenAndAfterTheKeys) {
    const std::vector<VectorKey> keys = {{10, {0, 0, 0}}, {20, {10, 20, 30}}, {20, {50, 50, 50}}, {40, {0, 0, 0}}};
    struct Case {
        float frame;
        float x;
    } cases[] = {
        {0, 0},                                                     // before the first key: the first key
        {10, 0},  {15, 5}, {15.5f, 5.5f}, {19.9f, 9.9f}, {20, 50},  // equal times are skipped: the pair (20, 40)
        {30, 25}, {40, 0}, {55, 0},                                 // past the last key: the last key
    };
    for (const Case& c : cases) EXPECT_NEAR(vectorAt(keys, c.frame).x, c.x, 1e-4f) << "frame " << c.frame;

    // Rotations: the first key holds before it as well (not the last).
    const std::vector<RotationKey> turns = {{5, aboutZ(0)}, {15, aboutZ(90)}, {25, aboutZ(180)}};
    EXPECT_NEAR(rotationAt(turns, 0).s, 1.0f, kEps);
    EXPECT_NEAR(rotationAt(turns, 10).z, aboutZ(45).z, kEps);
    EXPECT_NEAR(rotationAt(turns, 30).z, 1.0f, kEps);
}

TEST(AnimationKeys, SlerpAndMatrixFormulas) {
    // Halfway between 0 and 90 degrees about z is 45 degrees.
    const Quaternion half = quaternionSlerp(aboutZ(0), aboutZ(90), 0.5f);
    EXPECT_NEAR(half.s, aboutZ(45).s, kEps);
    EXPECT_NEAR(half.z, aboutZ(45).z, kEps);
    // No hemisphere flip: from 0 to 340 degrees goes the long way round, so
    // a quarter of the way is 85 degrees.
    const Quaternion longWay = quaternionSlerp(aboutZ(0), aboutZ(340), 0.25f);
    EXPECT_NEAR(longWay.z, aboutZ(85).z, kEps);
    // Equal rotations blend linearly (no division by sin 0).
    const Quaternion same = quaternionSlerp(aboutZ(30), aboutZ(30), 0.7f);
    EXPECT_NEAR(same.z, aboutZ(30).z, kEps);
    // 90 degrees about z turns +x into +y (row vectors).
    const Vec3 v = transformVector({1, 0, 0}, matrixFromQuaternion(aboutZ(90)));
    EXPECT_NEAR(v.x, 0, kEps);
    EXPECT_NEAR(v.y, 1, kEps);
}

}  // namespace
}  // namespace vantor::engine3d
