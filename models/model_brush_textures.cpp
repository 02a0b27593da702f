// Brush maps' textures: the miptex lump of either version with external images, fullbright and
// sky layers, transparency, liquid colours and the animation sequences; the texture info.
#include "models/model_brush_local.h"

#include "core/console.h"
#include "core/crc.h"
#include "core/files.h"
#include "core/host_error.h"
#include "core/host_state.h"
#include "models/image.h"
#include "models/texman.h"
#include "models/wad.h"

#include <cctype>
#include <utility>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace brushload {

namespace {

// ---------------------------------------------------------------------------------------------
// Textures

BrushTexture* NewTexture(const uint8_t* miptex)
{
    // The record comes from the hunk under the map's load name. The name is cut to 15 characters
    // plus a terminator and lowercased, which the later prefix tests, "shot1sid" comparison and
    // animation matching depend on. A fullbright of -1 marks a texture with no glow layer.
    auto* tx = static_cast<BrushTexture*>(Hunk_AllocName(sizeof(BrushTexture), loadname));
    int i = 0;
    for (; i < 15 && miptex[i]; ++i) tx->name[i] = static_cast<char>(std::tolower(miptex[i]));
    tx->name[i] = 0;
    tx->fullbright = -1;
    return tx;
}

// A texture without pixels of its own shows "notexture" (its size, its pixels).
void UseNoTexture(BrushTexture* tx)
{
    // The size becomes 16 x 16 even when there is no placeholder to upload; in that case
    // gl_texturenum keeps the value it had. The placeholder's pixels are found offsets[0] bytes
    // from the start of its own record.
    tx->width = tx->height = 16;
    const BrushTexture* none = r_notexture_mip;
    if (!none) return;
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(none) + none->offsets[0];
    tx->gl_texturenum = GL_LoadTexture("notexture", 16, 16, pixels, 1, 0, 1);
}

// Looks at the fourth byte of each 32-bit pixel and stops at the first one below 255, so a fully
// opaque image is scanned to its end.
bool AnyTransparent(const unsigned char* rgba, int width, int height)
{
    const long long count = static_cast<long long>(width) * height;
    for (long long i = 0; i < count; ++i)
        if (rgba[i * 4 + 3] != 255) return true;
    return false;
}

// At most one flag is set, by prefix; a plain "sky1" sets none.
void SetSkyWeatherFlags(BrushTexture* tx)
{
    if (BeginsWith(tx->name, "skylight"))
        tx->skylight = 1;
    else if (BeginsWith(tx->name, "skyrain"))
        tx->skyrain = 1;
    else if (BeginsWith(tx->name, "skysnow"))
        tx->skysnow = 1;
}

// For version 29 skies. The version 30 path calls SetSkyWeatherFlags directly, because there
// mapsource is set only when the map's own pixels are converted.
void SetSkyFlags(BrushTexture* tx)
{
    tx->mapsource = 1;
    SetSkyWeatherFlags(tx);
}

// A version-30 sky has 32-bit colours wherever they come from (an image, the map's own palette,
// a texture archive): the level's sky layers are built from them, or its sky would show the
// layers of the map before it.
void BuildSkyLayers30(BrushTexture* tx, const unsigned char* rgba)
{
    // Image_LastWidth and Image_LastHeight describe the image loaded or converted last, so this
    // has to run before another one is read.
    if (!BeginsWith(tx->name, "sky") || Image_LastWidth != 256 || Image_LastHeight != 128) return;
    if (level_world) Mod_Renderer().init_sky_layers(rgba, 4);
    SetSkyWeatherFlags(tx);
}

// Transparency comes from the image's alpha alone. The texture keeps the width and height read
// from the map, even if the image is larger, and the caller still owns the image and frees it.
void UploadExternal(BrushTexture* tx, unsigned char* image)
{
    tx->transparent = AnyTransparent(image, Image_LastWidth, Image_LastHeight) ? 1 : 0;
    tx->gl_texturenum = GL_LoadTexture(tx->name, Image_LastWidth, Image_LastHeight, image, 1, tx->transparent, 4);
}

// Version 29: 8-bit pixels in the map, external images first, sky layers, fullbright layers
// and the effect flags named by the texture.
void LoadTexture29(BrushTexture* tx, const uint8_t* pixels)
{
    // The size tested here is the one in the map's miptex, not the external image's. A texture
    // named "sky..." of any other size is treated as an ordinary texture.
    const bool sky = BeginsWith(tx->name, "sky") && tx->width == 256 && tx->height == 128;
    if (debug_textures_open.value) Console_Printf("Loading %s for B1\n", tx->name);
    unsigned char* image = loadimage(tx->name, 0);
    if (image && !sky) {
        UploadExternal(tx, image);
        Image_Free(image);
        return;
    }
    if (sky) {
        // The layers read exactly 256 x 128 pixels; an image of another size is not used.
        if (image && Image_LastWidth == 256 && Image_LastHeight == 128) {
            tx->width = 256;
            tx->height = 128;
            if (level_world) Mod_Renderer().init_sky_layers(image, 4);
            SetSkyFlags(tx);
        } else if (pixels) {
            // The last argument is the number of bytes per pixel: 1 for the map's palette indices,
            // 4 for an external image.
            if (level_world) Mod_Renderer().init_sky_layers(pixels, 1);
            SetSkyFlags(tx);
        } else {
            UseNoTexture(tx);
        }
        if (image) Image_Free(image);
        return;
    }

    if (BeginsWith(tx->name, "*lava_fx"))
        tx->lava = 1;
    else if (BeginsWith(tx->name, "*tele_fx"))
        tx->teleport = 1;
    else if (BeginsWith(tx->name, "*waterfx"))
        tx->water = 1;
    else if (BeginsWith(tx->name, "*no_draw"))
        tx->nodraw = 1;

    if (!pixels) {
        UseNoTexture(tx);
        return;
    }
    tx->mapsource = 1;
    const int count = static_cast<int>(tx->width * tx->height);
    // The file's pixels are read-only, so the edits below are made on a copy.
    std::vector<uint8_t> copy(pixels, pixels + count);
    // Only a 32 x 32 texture with exactly this checksum is patched: its last row, bytes 992 to
    // 1023, is replaced by its first. This must come before both uploads so that they see the
    // changed row.
    if (!std::strcmp(tx->name, "shot1sid") && tx->width == 32 && tx->height == 32 &&
        CRC_ComputeBlock(copy.data(), 1024) == 65393)
        std::memcpy(copy.data(), copy.data() + 32 * 31, 32);
    if (!BeginsWith(tx->name, "nofb") && Mod_HasFullbrightIndices(copy.data(), count)) {
        // The glow layer keeps indices 224 and up and turns all others into 255; it is uploaded
        // with the alpha argument on. It needs a second copy because the base texture is still
        // uploaded from the first one.
        std::vector<uint8_t> glow(copy);
        for (uint8_t& p : glow)
            if (p < 224) p = 255;
        char name[64];
        std::snprintf(name, sizeof(name), "fbrm_%s", tx->name);
        tx->fullbright = GL_LoadTexture(name, static_cast<int>(tx->width), static_cast<int>(tx->height), glow.data(), 1, 1, 1);
    }
    tx->gl_texturenum = GL_LoadTexture(tx->name, static_cast<int>(tx->width), static_cast<int>(tx->height), copy.data(), 1, 0, 1);
}

// Version 30: external images, then the map's pixels through the texture's own palette, then
// the texture archives the map named.
void LoadTexture30(BrushTexture* tx, const uint8_t* miptex, long long miptex_length, bool has_pixels)
{
    if (debug_textures_open.value) Console_Printf("%s\n", tx->name);
    if (unsigned char* image = loadimage(tx->name, 0)) {
        BuildSkyLayers30(tx, image);
        UploadExternal(tx, image);
        Image_Free(image);
        return;
    }
    // Must be set before the upload at the end, which passes it on. External images never get
    // here; theirs comes from their alpha.
    if (tx->name[0] == '{') tx->transparent = 1;
    unsigned char* rgba = nullptr;
    if (has_pixels) {
        // The converter gets the whole miptex and the number of bytes left in the lump, since the
        // palette lies with the texture and not in a shared table.
        rgba = W_ConvertMiptex(miptex, static_cast<size_t>(miptex_length));
        if (!rgba) Host_Error("Texture %s is corrupt", tx->name);
        tx->mapsource = 1;
    } else if ((rgba = W_GetTexture(tx->name)) != nullptr) {
        // A texture found in an archive takes the archive image's size in place of the one in the
        // map.
        tx->width = static_cast<unsigned>(Image_LastWidth);
        tx->height = static_cast<unsigned>(Image_LastHeight);
    }
    if (!rgba) {
        UseNoTexture(tx);
        return;
    }
    BuildSkyLayers30(tx, rgba);
    tx->gl_texturenum = GL_LoadTexture(tx->name, Image_LastWidth, Image_LastHeight, rgba, 1, tx->transparent, 4);
    Image_Free(rgba);
}

// Runs after LoadTexture29, which sets the flags tested here. The effect prefixes are eight
// characters long, so the three colour digits start at index 8, and each is worth 25:
// "*waterfx950" gives 225, 125, 0. A character after the first that is no digit counts as 0, and a
// name with fewer than three characters left sets no colour.
void SetEffectColour(BrushTexture* tx)
{
    if (!(tx->water || tx->lava || tx->teleport || tx->nodraw)) return;
    const char* n = tx->name;
    if (!std::isdigit(static_cast<unsigned char>(n[8])) || !n[9] || !n[10]) return;
    for (int k = 0; k < 3; ++k) {
        const char c = n[8 + k];
        tx->effect_color[k] = std::isdigit(static_cast<unsigned char>(c)) ? (c - '0') * 25 : 0;
    }
}

// Links textures named "+", a frame character and a common suffix into rings. Frames 0 to 9 form
// the main ring and a to j the alternate one, so "+0slime", "+1slime" and "+aslime" belong
// together. A texture whose anim_next is set was linked by an earlier pass and is skipped.
void SequenceTextureAnimations()
{
    BrushTexture** textures = loadmodel->textures;
    const int count = loadmodel->numtextures;
    for (int i = 0; i < count; ++i) {
        BrushTexture* tx = textures[i];
        if (!tx || tx->name[0] != '+' || tx->anim_next) continue;
        BrushTexture* anims[10] = {};
        BrushTexture* altanims[10] = {};
        int max = 0, altmax = 0;
        // A later texture of a frame already placed takes its place; the one it displaces
        // becomes a copy of that frame, so it never starts a second pass that would relink
        // this cycle's frames into a shorter cycle without the times of the others.
        std::vector<std::pair<BrushTexture*, BrushTexture**>> displaced;
        // The slot's address is kept rather than its present occupant, so after several duplicates
        // each displaced texture copies from the one that finally holds the frame.
        auto put = [&](BrushTexture** slot, BrushTexture* t) {
            if (*slot) displaced.emplace_back(*slot, slot);
            *slot = t;
        };
        auto place = [&](BrushTexture* t) {
            int c = t->name[1];
            if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
            if (c >= '0' && c <= '9') {
                put(&anims[c - '0'], t);
                if (c - '0' + 1 > max) max = c - '0' + 1;
            } else if (c >= 'A' && c <= 'J') {
                put(&altanims[c - 'A'], t);
                if (c - 'A' + 1 > altmax) altmax = c - 'A' + 1;
            } else {
                System_Error("Bad animating texture %s", t->name);
            }
        };
        place(tx);
        // Starting after i is enough: an earlier texture with the same suffix would already have
        // gathered this one.
        for (int j = i + 1; j < count; ++j) {
            BrushTexture* t2 = textures[j];
            if (!t2 || t2->name[0] != '+' || std::strcmp(t2->name + 2, tx->name + 2)) continue;
            place(t2);
        }
        // Each frame lasts two units. With three frames the total is 6, frame 1 covers 2 to 4, and
        // frame 2 leads back to frame 0; a single frame points to itself. A gap is fatal: frames 0
        // and 2 without 1 give n = 3 and an empty slot.
        auto link = [&](BrushTexture** seq, int n, BrushTexture** other, int othern) {
            for (int j = 0; j < n; ++j) {
                BrushTexture* t = seq[j];
                if (!t) System_Error("Missing frame %i of %s", j, tx->name);
                t->anim_total = n * 2;
                t->anim_min = j * 2;
                t->anim_max = (j + 1) * 2;
                t->anim_next = seq[(j + 1) % n];
                if (othern) t->alternate_anims = other[0];
            }
        };
        link(anims, max, altanims, altmax);
        // Both rings are linked, so a missing alternate frame 0, stored above as a null alternate,
        // ends in the fatal error here.
        link(altanims, altmax, anims, max);
        // Has to follow both link calls, since it copies the values they wrote.
        for (const auto& [t, slot] : displaced) {
            t->anim_total = (*slot)->anim_total;
            t->anim_min = (*slot)->anim_min;
            t->anim_max = (*slot)->anim_max;
            t->anim_next = (*slot)->anim_next;
            t->alternate_anims = (*slot)->alternate_anims;
        }
    }
}

}  // namespace

void LoadTextures()
{
    const Lump& l = lumps[LUMP_TEXTURES];
    if (!l.length) {
        loadmodel->textures = nullptr;
        loadmodel->numtextures = 0;
        return;
    }
    const uint8_t* base = LumpData(LUMP_TEXTURES);
    // A lump too short to hold the count yields -1 and fails the next test. That test works in 64
    // bits, so a huge count cannot wrap round and pass.
    const int nummiptex = l.length >= 4 ? ReadLong(base) : -1;
    if (nummiptex < 0 || 4LL + 4LL * nummiptex > l.length)
        System_Error("Mod_LoadTextures: bad miptex count %d in %s", nummiptex, loadmodel->name);
    loadmodel->numtextures = nummiptex;
    loadmodel->textures = AllocArray<BrushTexture*>(nummiptex, LUMP_TEXTURES);

    BrushTexture* last = nullptr;
    for (int i = 0; i < nummiptex; ++i) {
        const int offset = ReadLong(base + 4 + 4 * i);
        // An offset of -1 marks an entry without a texture. Its slot is left unfilled, and
        // LoadTexinfo gives surfaces that use a null entry the placeholder.
        if (offset == -1) continue;
        if (offset < 0 || offset + static_cast<long long>(MIPTEX_HEADER_SIZE) > l.length)
            Host_Error("Texture %d is corrupt", i);
        const uint8_t* mt = base + offset;
        // Counted from this miptex to the end of the lump, not to the next texture.
        const long long available = l.length - static_cast<long long>(offset);
        // The 17th byte ends a name that fills all 16, so the error messages can print it.
        char label[17] = {};
        std::memcpy(label, mt, 16);
        const int width = ReadLong(mt + 16), height = ReadLong(mt + 20);
        // The low four bits must be clear: 48 passes, 40 does not. Zero and negative multiples of
        // 16 also pass and are caught by the next test.
        if ((width & 15) || (height & 15)) Host_Error("Texture %s is not 16 aligned", label);
        if (width <= 0 || height <= 0 || width > Image_MaxDimension || height > Image_MaxDimension)
            Host_Error("Texture %s is corrupt", label);
        const long long pixel_count = static_cast<long long>(width) * height;
        // The offset counts from the miptex's start, and 0 means the map holds no pixels for it. A
        // 64 x 64 texture at offset 40 needs 4136 bytes available.
        const int first_level = ReadLong(mt + 24);
        const bool has_pixels = first_level != 0;
        if (has_pixels && (first_level < 0 || first_level + pixel_count > available))
            Host_Error("Texture %s is corrupt", label);

        BrushTexture* tx = NewTexture(mt);
        loadmodel->textures[i] = tx;
        tx->width = static_cast<unsigned>(width);
        tx->height = static_cast<unsigned>(height);
        if (version30) {
            LoadTexture30(tx, mt, available, has_pixels);
        } else {
            LoadTexture29(tx, has_pixels ? mt + first_level : nullptr);
            SetEffectColour(tx);
        }
        last = tx;
    }
    if (!version30 && last && BeginsWith(last->name, "snow")) last->fullbright = -1;
    // Waits until all textures are loaded, because the frames of one sequence can stand anywhere
    // in the lump.
    SequenceTextureAnimations();
}

void FindTextureScripts()
{
    // Preparing a script can load its grass models, and a model load takes the loader's model,
    // name and file buffer for its own: so this runs once the file has been read, and the model
    // being loaded is put back afterwards.
    Model* const loading = loadmodel;
    char name[sizeof(loadname)];
    std::memcpy(name, loadname, sizeof(name));
    // Goes through the saved pointer, as loadmodel may name another model after any of these
    // calls. Null entries are skipped.
    for (int i = 0; i < loading->numtextures; ++i)
        if (BrushTexture* tx = loading->textures[i]) tx->rscript = Mod_Renderer().find_texture_script(tx->name);
    loadmodel = loading;
    std::memcpy(loadname, name, sizeof(name));
}

// Needs LoadTextures to have run, since it turns texture indices into pointers. Each 40-byte
// record holds eight floats, then the texture index at byte 32 and the flags at 36.
void LoadTexinfo()
{
    const int count = LumpCount(LUMP_TEXINFO, TEXINFO_SIZE);
    const uint8_t* in = LumpData(LUMP_TEXINFO);
    auto* out = AllocArray<TextureInfo>(count, LUMP_TEXINFO);
    loadmodel->texinfo = out;
    loadmodel->numtexinfo = count;
    for (int i = 0; i < count; ++i, in += TEXINFO_SIZE) {
        for (int j = 0; j < 8; ++j) out[i].vecs[j / 4][j % 4] = ReadFloat(in + 4 * j);
        const float len1 = std::sqrt(Math_DotProduct(out[i].vecs[0], out[i].vecs[0]));
        const float len2 = std::sqrt(Math_DotProduct(out[i].vecs[1], out[i].vecs[1]));
        const float len = (len1 + len2) / 2;
        // Chosen from the mean length of the two texture axes: 1 gives 1, 0.5 gives 2 and 0.25
        // gives 4.
        out[i].mipadjust = len < 0.32f ? 4 : len < 0.49f ? 3 : len < 0.99f ? 2 : 1;
        const int miptex = ReadLong(in + 32);
        out[i].flags = ReadLong(in + 36);
        // Must come before the range check, which every index would fail when the map has no
        // textures.
        if (!loadmodel->numtextures) {
            out[i].texture = r_notexture_mip;
            out[i].flags = 0;
            continue;
        }
        // The unsigned comparison also rejects negative indices, since -1 becomes the largest
        // value.
        if (static_cast<unsigned>(miptex) >= static_cast<unsigned>(loadmodel->numtextures))
            System_Error("miptex >= loadmodel->numtextures");
        out[i].texture = loadmodel->textures[miptex];
        if (!out[i].texture) {
            out[i].texture = r_notexture_mip;
            out[i].flags = 0;
        }
    }
}

}  // namespace brushload
