// Damaged brush maps: each fault is refused with a message naming what is wrong, and no
// damage at all makes the loader read outside the file or its own arrays.
#include "tests/models/modtable_fixture.h"

#include "core/zone.h"
#include "tools/lib/assets.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

using gen::Bytes;
using gen::BspMap;

// Damages a valid generated brush map one field at a time and checks how the loader answers. The
// fixture keeps both the built map and its bytes, and its offset helpers read the undamaged bytes,
// so a change to a copy can't move the place where the next write goes. Use has to run before
// those helpers. The table tests write each damaged copy into the game tree and load it by name,
// expecting either an error text or a map marked as failed. The sweeps hand bytes straight to the
// loader, run queries on whatever loads and restore the engine between attempts.
class brush_mutation : public ModelTableTest {
public:
    BspMap map;
    Bytes file;

    void Use(int version)
    {
        map = gen::Bsp_Build(gen::Assets_BoxMapDesc(version));
        file = gen::Bsp_Write(map);
    }
    size_t Lump(int lump) const { return gen::Bsp_LumpOffset(file, lump); }
    // The header is a 4-byte version followed by 8-byte entries of offset and length. The entry of
    // lump 7 thus starts at 4 + 56 = 60, and its length is at 64.
    size_t LumpEntry(int lump) const { return 4 + 8 * static_cast<size_t>(lump); }
    // The texture lump opens with a count and then a table of offsets measured from the start of
    // the lump, so entry i is read at 4 + 4 * i and the lump's own offset is added.
    size_t Miptex(int i) const { return Lump(gen::kLumpTextures) + gen::GetU32(file, Lump(gen::kLumpTextures) + 4 + 4 * i); }

    // "" when it loaded, else the error; each load starts from an empty table.
    std::string LoadBytes(const Bytes& bytes, Model** out = nullptr)
    {
        Mod_ResetForTests();
        Write("maps/m.bsp", bytes);
        return Load("maps/m.bsp", out);
    }
};

// The change receives the copy to damage and the fixture, whose helpers supply offsets taken from
// the intact file.
struct Mutation {
    const char* what;
    std::function<void(Bytes&, brush_mutation&)> apply;
    const char* message;  // the start of the error text
};

TEST_F(brush_mutation, EachFaultGivesItsMessage)
{
    Use(29);
    const int nodes = static_cast<int>(map.nodes.size());
    // The root of the first model's clip hull 1, needed below to make a clip node its own child.
    const int head1 = map.models[0].head[1];
    // Offsets step by record size: 20 for planes and faces, 4 for edges, 40 for texinfo, 24 for
    // nodes, 28 for leaves, 8 for clip nodes and 64 for submodels. A plane lump of 21 bytes is
    // therefore no whole number of planes. Leaf cases use leaf 1, because leaf 0 is the shared
    // solid leaf. The node cycle points the last node's first child back at node 0, and the hull
    // cycle makes the head node its own child; walking either without a check would never end.
    const std::vector<Mutation> cases = {
        {"funny lump size", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.LumpEntry(gen::kLumpPlanes) + 4, 21); },
         "MOD_LoadBmodel: funny lump size in maps/m.bsp"},
        {"lump past the end", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.LumpEntry(gen::kLumpFaces), static_cast<int>(f.size()) - 10); },
         "MOD_LoadBmodel: bad lump 7 in maps/m.bsp"},
        {"negative length", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.LumpEntry(gen::kLumpLighting) + 4, -20); },
         "MOD_LoadBmodel: bad lump 8 in maps/m.bsp"},
        {"negative offset", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.LumpEntry(gen::kLumpVertices), -4); },
         "MOD_LoadBmodel: bad lump 3 in maps/m.bsp"},
        {"offset and length overflow", [](Bytes& f, brush_mutation& t) {
             // The two values add up to 4294967290, which wraps to -6 in 32 bits. A check that
             // simply compared the sum with the file size would accept it, so the bounds have to
             // be tested without that addition overflowing.
             gen::SetI32(f, t.LumpEntry(gen::kLumpEdges), INT_MAX - 2);
             gen::SetI32(f, t.LumpEntry(gen::kLumpEdges) + 4, INT_MAX - 2);
         }, "MOD_LoadBmodel: bad lump 12 in maps/m.bsp"},
        {"short header", [](Bytes& f, brush_mutation&) { f.resize(60); }, "MOD_LoadBmodel: bad lump 0 in maps/m.bsp"},
        {"texture index past the count", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Lump(gen::kLumpTexinfo) + 32, 99); },
         "miptex >= loadmodel->numtextures"},
        {"negative texture index", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Lump(gen::kLumpTexinfo) + 40 + 32, -1); },
         "miptex >= loadmodel->numtextures"},
        {"mark surface", [](Bytes& f, brush_mutation& t) { gen::SetU16(f, t.Lump(gen::kLumpMarkSurfaces) + 2, 60000); },
         "Mod_ParseMarksurfaces: bad surface number"},
        {"surface plane", [](Bytes& f, brush_mutation& t) { gen::SetU16(f, t.Lump(gen::kLumpFaces) + 20, 65000); },
         "Mod_LoadFaces: bad plane 65000 in maps/m.bsp"},
        {"surface texture info", [](Bytes& f, brush_mutation& t) { gen::SetU16(f, t.Lump(gen::kLumpFaces) + 10, 4000); },
         "Mod_LoadFaces: bad texinfo 4000 in maps/m.bsp"},
        {"surface edges", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Lump(gen::kLumpFaces) + 4, 1 << 30); },
         "Mod_LoadFaces: bad edges"},
        {"negative first edge", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Lump(gen::kLumpFaces) + 4, -3); },
         "Mod_LoadFaces: bad edges"},
        {"edge vertex", [](Bytes& f, brush_mutation& t) { gen::SetU16(f, t.Lump(gen::kLumpEdges) + 6, 65535); },
         "Mod_LoadEdges: bad vertex 65535 in maps/m.bsp"},
        {"surface edge", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Lump(gen::kLumpSurfEdges) + 4, -100000); },
         "Mod_LoadSurfedges: bad edge -100000 in maps/m.bsp"},
        {"most negative surface edge", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Lump(gen::kLumpSurfEdges), INT_MIN); },
         "Mod_LoadSurfedges: bad edge"},
        {"node plane", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Lump(gen::kLumpNodes), -5); },
         "Mod_LoadNodes: bad plane -5 of node 0"},
        {"node child past the nodes", [](Bytes& f, brush_mutation& t) { gen::SetU16(f, t.Lump(gen::kLumpNodes) + 4, 30000); },
         "Mod_LoadNodes: bad child 30000 of node 0"},
        {"node child past the leaves", [](Bytes& f, brush_mutation& t) { gen::SetU16(f, t.Lump(gen::kLumpNodes) + 6, static_cast<uint16_t>(-30000)); },
         "Mod_LoadNodes: bad child -30000 of node 0"},
        {"node cycle", [nodes](Bytes& f, brush_mutation& t) { gen::SetU16(f, t.Lump(gen::kLumpNodes) + 24 * (nodes - 1) + 4, 0); },
         "Mod_LoadNodes: bad node tree in maps/m.bsp"},
        {"node surfaces", [](Bytes& f, brush_mutation& t) { gen::SetU16(f, t.Lump(gen::kLumpNodes) + 20, 65000); },
         "Mod_LoadNodes: bad surfaces 65000 of node 0"},
        {"leaf walked as a node", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Lump(gen::kLumpLeaves) + 28, 0); },
         "Mod_LoadLeafs: bad contents 0 of leaf 1"},
        {"leaf contents past a clip-node child", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Lump(gen::kLumpLeaves) + 28, -65535); },
         "Mod_LoadLeafs: bad contents -65535 of leaf 1"},
        {"leaf mark surfaces", [](Bytes& f, brush_mutation& t) { gen::SetU16(f, t.Lump(gen::kLumpLeaves) + 28 + 20, 65000); },
         "Mod_LoadLeafs: bad mark surfaces 65000 of leaf 1"},
        {"leaf visibility offset", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Lump(gen::kLumpLeaves) + 28 + 4, 1 << 20); },
         "Mod_LoadLeafs: bad visibility offset 1048576 of leaf 1"},
        {"clip node plane", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Lump(gen::kLumpClipNodes), 100000); },
         "Mod_LoadClipnodes: bad plane 100000 of clip node 0"},
        {"clip node child", [](Bytes& f, brush_mutation& t) { gen::SetU16(f, t.Lump(gen::kLumpClipNodes) + 4, 20000); },
         "Mod_LoadClipnodes: bad child 20000 of clip node 0"},
        {"clip hull cycle", [head1](Bytes& f, brush_mutation& t) { gen::SetU16(f, t.Lump(gen::kLumpClipNodes) + 8 * head1 + 4, static_cast<uint16_t>(head1)); },
         "Mod_LoadClipnodes: bad node tree in maps/m.bsp"},
        {"submodel head node", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Lump(gen::kLumpModels) + 64 + 36, 5000); },
         "Mod_LoadSubmodels: bad head node 5000 of model 1"},
        {"submodel clip head", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Lump(gen::kLumpModels) + 40, 5000); },
         "Mod_LoadSubmodels: bad head node 5000 of model 0"},
        {"visible leaves past the row", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Lump(gen::kLumpModels) + 52, 40000); },
         "Mod_LoadSubmodels: bad visible leaf count 40000 of model 0"},
        {"visible leaves past the leaves", [](Bytes& f, brush_mutation& t) {
             // The count leaves out the shared leaf 0, so the number of all leaves is already one
             // too many.
             gen::SetI32(f, t.Lump(gen::kLumpModels) + 52, static_cast<int>(t.map.leaves.size()));
         }, "Mod_LoadSubmodels: bad visible leaf count"},
        {"submodel surfaces", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Lump(gen::kLumpModels) + 64 + 60, 100000); },
         "Mod_LoadSubmodels: bad surfaces"},
        {"no submodels", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.LumpEntry(gen::kLumpModels) + 4, 0); },
         "Mod_LoadSubmodels: no models in maps/m.bsp"},
        {"miptex count", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Lump(gen::kLumpTextures), 1 << 28); },
         "Mod_LoadTextures: bad miptex count 268435456 in maps/m.bsp"},
        {"miptex offset", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Lump(gen::kLumpTextures) + 4, 1 << 24); },
         "Texture 0 is corrupt"},
        {"miptex width not aligned", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Miptex(0) + 16, 24); },
         "Texture "},
        {"miptex width zero", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Miptex(0) + 16, 0); }, "Texture "},
        {"miptex pixels past the lump", [](Bytes& f, brush_mutation& t) { gen::SetI32(f, t.Miptex(0) + 24, 1 << 24); },
         "Texture "},
        {"surface extents", [](Bytes& f, brush_mutation& t) {
             // With 1000 in each component of the first texture vector, one unit along any axis
             // moves s by 1000 texels, so even a small surface gets a huge extent.
             for (int k = 0; k < 3; ++k) gen::SetF32(f, t.Lump(gen::kLumpTexinfo) + 4 * k, 1000);
         }, "Bad surface extents"},
        {"texture vectors not a number", [](Bytes& f, brush_mutation& t) {
             // Eight floats cover both vectors and their offsets. NaN fails each ordered
             // comparison, so a test of the form "larger than the limit" would let it through.
             for (int k = 0; k < 8; ++k) gen::SetF32(f, t.Lump(gen::kLumpTexinfo) + 4 * k, NAN);
         }, "Bad surface extents"},
    };
    for (const Mutation& c : cases) {
        Bytes mutant = file;
        c.apply(mutant, *this);
        const std::string error = LoadBytes(mutant);
        // Only the start is compared, because some messages go on with a texture name or other
        // details that the table leaves out.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.what << ": " << error;
    }
}

TEST_F(brush_mutation, TextureErrorsNameTheTexture)
{
    Use(29);
    const std::string name = map.textures[0].name;
    Bytes mutant = file;
    // A miptex has a 16-byte name, then the width at 16, the height at 20 and the offset of the
    // largest image at 24. A width of 24 is non-zero but not a multiple of 16.
    gen::SetI32(mutant, Miptex(0) + 16, 24);
    EXPECT_EQ(LoadBytes(mutant), "Texture " + name + " is not 16 aligned");
    mutant = file;
    // Zero is a multiple of 16, so the alignment check lets it pass and a separate one has to
    // report it as corrupt.
    gen::SetI32(mutant, Miptex(0) + 20, 0);
    EXPECT_EQ(LoadBytes(mutant), "Texture " + name + " is corrupt");

    // Version 30: the pixels end at the lump's end, so the texture's own palette lies past it.
    Use(30);
    // Looks for the first texture whose pixels are in the map itself. An image offset of 0 means
    // the pixels are kept elsewhere, and such a texture has no palette here to misplace.
    int with_pixels = -1;
    for (size_t i = 0; i < map.textures.size() && with_pixels < 0; ++i)
        if (gen::GetU32(file, Miptex(static_cast<int>(i)) + 24) != 0) with_pixels = static_cast<int>(i);
    ASSERT_GE(with_pixels, 0);
    const size_t lump_end = Lump(gen::kLumpTextures) + gen::GetU32(file, LumpEntry(gen::kLumpTextures) + 4);
    const size_t mt = Miptex(with_pixels);
    const size_t pixels = static_cast<size_t>(gen::GetU32(file, mt + 16)) * gen::GetU32(file, mt + 20);
    mutant = file;
    // Chosen so that the largest image ends exactly at the lump's end. With the lump ending at
    // 6000, the miptex at 100 and 4096 pixels, the offset is 1804, and 100 + 1804 + 4096 = 6000.
    // The pixels alone would pass a bounds check, so the palette needs its own.
    gen::SetI32(mutant, mt + 24, static_cast<int>(lump_end - mt - pixels));
    EXPECT_EQ(LoadBytes(mutant), "Texture " + map.textures[with_pixels].name + " is corrupt");
}

// A plane that is no direction is refused before anything loads, the way a wrong version is:
// the map fails and whatever asked for it goes on.
TEST_F(brush_mutation, UnusablePlanesFailTheMapNamingThePlane)
{
    Use(29);
    const std::vector<Mutation> cases = {
        {"huge plane normal", [](Bytes& f, brush_mutation& t) {
             // A plane is 20 bytes: three normal components, the distance at 12 and a type. These
             // two writes hit the x and z components of plane 2. Both values are finite floats,
             // but the square of 3.21e38 is not, so a length worked out in floats overflows.
             gen::SetF32(f, t.Lump(gen::kLumpPlanes) + 20 * 2, -8.59e9f);
             gen::SetF32(f, t.Lump(gen::kLumpPlanes) + 20 * 2 + 8, 3.21e38f);
         }, "Mod_LoadPlanes: bad plane 2 in maps/m.bsp\n"},
        {"plane distance not a number", [](Bytes& f, brush_mutation& t) { gen::SetF32(f, t.Lump(gen::kLumpPlanes) + 12, NAN); },
         "Mod_LoadPlanes: bad plane 0 in maps/m.bsp\n"},
        {"infinite plane distance", [](Bytes& f, brush_mutation& t) { gen::SetF32(f, t.Lump(gen::kLumpPlanes) + 20 + 12, -INFINITY); },
         "Mod_LoadPlanes: bad plane 1 in maps/m.bsp\n"},
        {"zero plane normal", [](Bytes& f, brush_mutation& t) {
             // A zero normal has no direction and can't be scaled to unit length.
             for (int k = 0; k < 3; ++k) gen::SetF32(f, t.Lump(gen::kLumpPlanes) + 20 * 3 + 4 * k, 0);
         }, "Mod_LoadPlanes: bad plane 3 in maps/m.bsp\n"},
        {"normal not a number", [](Bytes& f, brush_mutation& t) { gen::SetF32(f, t.Lump(gen::kLumpPlanes) + 20 * 4 + 4, NAN); },
         "Mod_LoadPlanes: bad plane 4 in maps/m.bsp\n"},
    };
    for (const Mutation& c : cases) {
        Bytes mutant = file;
        c.apply(mutant, *this);
        // A new capture for each case, so a message from an earlier case can't satisfy the check.
        ConsoleCapture capture;
        Model* m = nullptr;
        // No error is raised for these files, so the empty text does not mean that the map is
        // usable. The console message and the record's fields tell the failure.
        EXPECT_EQ(LoadBytes(mutant, &m), "") << c.what;
        ASSERT_NE(m, nullptr) << c.what;
        EXPECT_TRUE(capture.contains(c.message)) << c.what << ": " << capture.text();
        // A vertex count of -1 is the mark of a failed map, and the null node pointer shows that
        // no tree was left for a caller to walk.
        EXPECT_EQ(m->numvertexes, -1) << c.what;
        EXPECT_EQ(m->nodes, nullptr) << c.what;
    }
    // Normals a compiler rounds are no fault.
    Bytes rounded = file;
    // Shrinks the first plane's normal by a tenth of a percent, so a length of 1 becomes 0.999.
    // The check must leave room for that much rounding.
    for (int k = 0; k < 3; ++k) {
        const size_t at = Lump(gen::kLumpPlanes) + 4 * k;
        gen::SetF32(rounded, at, gen::GetF32(rounded, at) * 0.999f);
    }
    Model* m = nullptr;
    EXPECT_EQ(LoadBytes(rounded, &m), "");
    ASSERT_NE(m, nullptr);
    // The node pointer has to be looked at because a failed map also returns an empty error text.
    EXPECT_NE(m->nodes, nullptr);
}

TEST_F(brush_mutation, AWrongVersionIsReportedAsAFailedMap)
{
    Use(30);
    Bytes mutant = file;
    // The version is the first word of the file; 31 is the nearest value above the two that are
    // accepted.
    gen::SetI32(mutant, 0, 31);
    ConsoleCapture capture;
    Model* m = nullptr;
    EXPECT_EQ(LoadBytes(mutant, &m), "");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(capture.contains("Mod_LoadBrushModel: maps/m.bsp has wrong version number (31 should be 29 (B1) or 30 (v30))"));
    EXPECT_EQ(m->numvertexes, -1);
    EXPECT_EQ(m->nodes, nullptr);
    // The failed map must not have filled in its submodels: the record found under "*1" still
    // waits to be loaded.
    EXPECT_EQ(Mod_FindOrAddName("*1")->needload, 1);
}

// Every damage either loads or is refused with a message; the sanitizers watch the rest.
void Sweep(brush_mutation& t, int version)
{
    // As 32-bit fields these are -1, the largest int, 32768 and 0. The third also puts the lowest
    // signed 16-bit value into the lower half of the word.
    const uint32_t values[] = {0xffffffffu, 0x7fffffffu, 0x00008000u, 0u};
    // Taken before the first attempt, so the hunk can be returned to the same level after each
    // one.
    const int mark = Hunk_GetLowMark();
    // A reference, so it sees the bytes that Use builds a few lines further down.
    Bytes& file = t.file;
    {
        t.Use(version);
        int loaded = 0, refused = 0;
        auto attempt = [&](const Bytes& mutant) {
            // Straight to the loader from memory: the sweep is about the bytes, not the file.
            Model* m = Mod_FindOrAddName("maps/m.bsp");
            // The loader works with these globals as well as its arguments. The sweep bypasses the
            // lookup by name, so it sets them itself.
            loadmodel = m;
            std::strcpy(loadname, "m");
            std::string error;
            // The engine reports errors as two exception types, one fatal and one that aborts the
            // host's current work; here either counts as a refusal.
            try {
                Mod_LoadBrushModel(m, mutant.data(), static_cast<int>(mutant.size()));
            } catch (const FatalError& e) {
                error = e.text;
            } catch (const HostAbort& e) {
                error = e.text;
            }
            // An empty error text is not enough, since a wrong version or a bad plane fails the
            // map without an exception. Only a map with a valid vertex count and a node tree may
            // be queried.
            if (error.empty() && m && m->type == mod_brush && m->numvertexes != -1 && m->nodes) {
                ++loaded;
                // Descending the tree and unpacking visibility makes use of the loaded indices and
                // offsets, so a bad value that got past the loader can surface here and not just
                // during loading.
                const float points[][3] = {{0, 0, 24}, {-10, 0, 0}, {300, 300, 300}};
                for (const float* p : points) {
                    ModelLeaf* leaf = Mod_PointInLeaf(p, m);
                    Mod_LeafVisibility(leaf, m);
                }
            } else {
                ++refused;
            }
            // Each attempt must start from the same state. Without these resets, records, hunk
            // memory, textures and archives would pile up over thousands of loads.
            Mod_ResetForTests();
            Hunk_FreeToLowMark(mark);
            GL_ResetTextureManager();
            W_Reset();
        };
        // Takes about 400 samples from the data after the header, rounded up to whole words so
        // that the 4-byte alignment is kept. A file of 50,100 bytes gives 125, which becomes 128.
        const size_t step = (file.size() / 400 + 3) & ~size_t{3};
        // The header is covered word by word, because each lump offset and length there decides
        // where the loader reads; the rest is sampled.
        for (size_t at = 0; at + 4 <= file.size(); at += (at < gen::kBspHeaderSize ? 4 : step)) {
            for (uint32_t v : values) {
                Bytes mutant = file;
                gen::SetU32(mutant, at, v);
                attempt(mutant);
            }
            Bytes mutant = file;
            // Damages just the upper half of the word, as many fields are 16 bits wide. The value
            // reads as 32769 unsigned or -32767 signed, so it tests both interpretations.
            gen::SetU16(mutant, at + 2, 0x8001);
            attempt(mutant);
        }
        // Cuts the file at 4 % steps from 4 % to 96 % of its length; a file of 50,000 bytes is cut
        // at 2,000, 4,000 and so on up to 48,000.
        for (int k = 1; k <= 24; ++k) attempt(gen::Truncated(file, file.size() * k / 25));
        // Both counts must be above zero, or the sweep would prove little: one that refused
        // everything would never reach the queries, and one that loaded everything would never
        // reach the error paths.
        EXPECT_GT(loaded, 0) << version;
        EXPECT_GT(refused, 0) << version;
    }
}

// Each version is a test of its own, so a failure names the format and the second sweep starts
// with a fresh fixture.
TEST_F(brush_mutation, SweepOfVersion29EndsInALoadOrAReportedError) { Sweep(*this, 29); }
TEST_F(brush_mutation, SweepOfVersion30EndsInALoadOrAReportedError) { Sweep(*this, 30); }

}  // namespace
