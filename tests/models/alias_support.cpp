/*
 * Gives the model tests one reusable record, an engine state to load in, and ways to turn a failed
 * load into text. A test calls AliasTestSetUp first, gets its record from TestModel, and runs the
 * loader inside LoadOutcome, which catches the two engine errors. AliasTestTearDown ends the test
 * by restoring the client state and releasing the last cached model.
 */
#include "tests/models/alias_support.h"

#include "client/cl_main.h"
#include "host/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "models/texman.h"
#include "renderer/gl_palette.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"

#include <cstring>

namespace {
int saved_state;
}

Model& TestModel(const char* name)
{
    static Model model;
    // For a sprite, cache.data does not point to a cache entry, so Cache_Free must not see it.
    if (model.cache.data && model.type != mod_sprite) Cache_Free(&model.cache);
    memset(&model, 0, sizeof(model));
    snprintf(model.name, sizeof(model.name), "%s", name);
    model.needload = 0;
    return model;
}

std::string LoadOutcome(const std::function<void()>& load)
{
    try {
        load();
    } catch (const HostAbort& abort) {
        return "host: " + abort.text;
    } catch (const FatalError& error) {
        return "fatal: " + error.text;
    }
    return "";
}

void SweepDamagedFiles(const std::vector<uint8_t>& good, const std::function<void(const std::vector<uint8_t>&)>& load)
{
    std::vector<std::vector<uint8_t>> variants;
    const size_t words = std::min<size_t>(good.size() / 4, 48);
    // Starts at 1 to leave the first word of the file as it is; with that damaged, a load could
    // end before the other fields matter.
    for (size_t w = 1; w < words; ++w) {
        for (uint32_t value : {0u, 1u, 0xffffffffu, 0x7fffffffu, 0x80000000u, static_cast<uint32_t>(good.size())}) {
            std::vector<uint8_t> variant = good;
            memcpy(variant.data() + w * 4, &value, 4);
            variants.push_back(variant);
        }
    }
    // About 40 cuts spread evenly over the file, the first of them empty.
    for (size_t cut = 0; cut < good.size(); cut += std::max<size_t>(1, good.size() / 40))
        variants.emplace_back(good.begin(), good.begin() + cut);
    ConsoleCapture quiet;
    for (const std::vector<uint8_t>& variant : variants) {
        // Exactly the variant's bytes on the heap, so a read past them is seen.
        std::vector<uint8_t> exact(variant);
        exact.shrink_to_fit();
        LoadOutcome([&] { load(exact); });
    }
}

int TextureNamed(const std::string& name)
{
    for (const TextureEntry& entry : GL_TextureEntries())
        if (name == entry.identifier) return entry.texnum;
    return 0;
}

void AliasTestSetUp()
{
    TestEngine_Memory();
    GL_ResetTextureManager();
    GL_SetTextureBackend(nullptr);
    System_Dedicated = false;
    // A grey ramp: entry i has i in all three colour bytes and full alpha. Entry 255 is set apart
    // below, with zero alpha.
    for (int i = 0; i < 255; ++i)
        VID_PaletteTable[i] = 0xff000000u | static_cast<uint32_t>(i) | (static_cast<uint32_t>(i) << 8) |
                              (static_cast<uint32_t>(i) << 16);
    VID_PaletteTable[255] = 0;
    saved_state = client_session.state;
    client_session.state = CL_STATE_DISCONNECTED;
}

void AliasTestTearDown()
{
    client_session.state = saved_state;
    TestModel("");
}
