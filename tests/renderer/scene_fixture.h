#pragma once
// The renderer started on Mesa over a fresh game tree, as the drawing tests of generated rooms
// need it: memory, commands, variables, the file system, the texture manager on OpenGL, a grey
// palette (with the room's three entries coloured; tests colour the others their maps use), the GL state and the renderer's start-up.
#include "tests/support/gl.h"
#include "tests/support/support.h"
#include "tools/lib/bsp.h"

#include <array>
#include <string>

// Palette entries of the rooms' walls (200, 160, 120), floors (60, 120, 200) and ceilings
// (240, 240, 240), coloured by the fixture.
constexpr int kWallIndex = 10, kFloorIndex = 20, kCeilingIndex = 30;

// A 16 x 16 map texture of one palette entry.
gen::MapTextureDef SolidTexture(const std::string& name, int index);

struct Model;

class DisplayScene : public GlTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Palette entry `index` as that colour.
    static void Colour(int index, int r, int g, int b);
    // Writes the map, loads it (with its submodels) as the client's level and starts it in the
    // renderer.
    Model* Start(const gen::MapDesc& desc, const std::string& name = "room");
    // The same for a map's records as built (and changed) by a test.
    Model* Start(const gen::BspMap& map, const std::string& name = "room");
    // The view for the next R_RenderView: 90 degrees across the harness window.
    static void Look(float x, float y, float z, float yaw, float pitch = 0);
    // The demo game's files in the tree, with its palette in use.
    bool WriteDemo();
    // The mean colour of the 5 x 5 pixels around a point.
    static std::array<int, 3> Mean(int x, int y);

    GameTree tree;
    bool multitexture = false;  // what the GL offered (tests may turn it off)
};
