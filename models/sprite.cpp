/*
 * Parses a sprite model into hunk structures, then answers at draw time which frame to show and
 * where its corners lie. The loader reads the header at fixed offsets, then one shared cursor
 * walks the entries: a type word, followed by a single frame or a group of them. Each reader must
 * leave the cursor just past its own data, because the next one starts there. Lengths are checked
 * before the bytes are used, and a failed check releases the hunk and does not return.
 */
#include "models/sprite.h"

#include "core/common.h"
#include "core/sys.h"
#include "core/zone.h"
#include "models/alias.h"
#include "models/model.h"
#include "models/texman.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// State handed by reference through one load, so that the nested readers share the cursor and the
// hunk mark.
struct SpriteLoad {
    Model* model;
    ModelBytes file;
    int64_t cursor;
    int mark;  // the hunk returns here when the file is refused
    char loadname[64];

    // The hunk is released first because Mod_LoaderError does not come back. After this, pointers
    // obtained from Alloc during the load are dead.
    [[noreturn]] void Fail(const char* text)
    {
        Hunk_FreeToLowMark(mark);
        Mod_LoaderError(model, "%s", text);
    }
    // Tests count * size bytes from the cursor without moving it; the caller advances after
    // reading.
    void Need(int64_t count, int64_t size)
    {
        if (!file.Has(cursor, count, size)) {
            char text[400];
            snprintf(text, sizeof(text), "model %s is truncated", model->name);
            Fail(text);
        }
    }
    int32_t Long()
    {
        Need(1, 4);
        const int32_t value = file.Long(cursor);
        cursor += 4;
        return value;
    }
    template <typename T>
    T* Alloc(int64_t count)
    {
        // An empty result means the byte count did not fit an int, so it is refused before the
        // hunk is asked.
        const std::optional<int> size = Memory_CheckedMultiply(count, sizeof(T));
        if (!size) Fail("Mod_LoadSpriteModel: out of memory");
        return static_cast<T*>(Hunk_AllocName(*size, loadname));
    }
};

SpriteFrame* LoadSpriteFrame(SpriteLoad& load, int framenum)
{
    // The four values are read in separate statements because each call moves the cursor, and this
    // is their order in the file.
    const int origin_x = load.Long();
    const int origin_y = load.Long();
    const int width = load.Long();
    const int height = load.Long();
    if (width < 0 || height < 0) {
        char text[400];
        snprintf(text, sizeof(text), "Mod_LoadSpriteFrame: %s has a frame of %i x %i", load.model->name, width, height);
        load.Fail(text);
    }
    // Widened before multiplying: 65536 x 65536 would wrap in 32 bits and slip past the length
    // check.
    const int64_t size = static_cast<int64_t>(width) * height;
    load.Need(1, size);
    const uint8_t* pixels = load.file.data + load.cursor;
    // The embedded pixels are stepped over even if an external image replaces them, which keeps
    // the cursor on the next entry.
    load.cursor += size;

    SpriteFrame* frame = load.Alloc<SpriteFrame>(1);
    frame->width = width;
    frame->height = height;
    frame->up = static_cast<float>(origin_y);
    // Edges are offsets from the entity's origin. An origin of (-8, 8) with a 16 x 16 frame gives
    // up 8, down -8, left -8, right 8. The 64-bit step keeps extreme origins from overflowing an
    // int.
    frame->down = static_cast<float>(static_cast<int64_t>(origin_y) - height);
    frame->left = static_cast<float>(origin_x);
    frame->right = static_cast<float>(static_cast<int64_t>(origin_x) + width);

    const std::string number = "_" + std::to_string(framenum);
    // An external image named after the model without its extension wins; 0 means there was none,
    // and the file's own pixels are used under the full model name.
    frame->gl_texturenum = GL_LoadExternalTexture((Mod_NameUpToDot(load.model->name) + number).c_str(), 0, 1);
    if (!frame->gl_texturenum)
        frame->gl_texturenum =
            GL_LoadTexture((load.model->name + number).c_str(), width, height, pixels, 1, 1, 1);
    return frame;
}

}  // namespace

static void Mod_LoadSpriteGroup(SpriteLoad& load, SpriteFrameDesc* desc, int framenum)
{
    const int count = load.Long();
    if (count < 1) load.Fail("Mod_LoadSpriteGroup: bad group size");
    // Covers the whole interval table, so the loop below can read floats without a check for each.
    load.Need(count, 4);
    SpriteGroup* group = load.Alloc<SpriteGroup>(1);
    group->numframes = count;
    group->intervals = load.Alloc<float>(count);
    group->frames = load.Alloc<SpriteFrame*>(count);
    for (int i = 0; i < count; ++i) {
        group->intervals[i] = load.file.Float(load.cursor);
        load.cursor += 4;
        // Written as a negated comparison so that a NaN is refused too.
        if (!(group->intervals[i] > 0)) load.Fail("Mod_LoadSpriteGroup: interval<=0");
    }
    // Frames follow the complete interval table. The fourth frame of the group in entry 2 is
    // numbered 203, which becomes the texture suffix "_203".
    for (int i = 0; i < count; ++i) group->frames[i] = LoadSpriteFrame(load, framenum * 100 + i);
    desc->frameptr = group;
}

void Mod_LoadSpriteModel(Model* model, const void* buffer, int length)
{
    // The hunk mark is taken here, before the first allocation, so a refusal gives back everything
    // this load took.
    SpriteLoad load{model, {static_cast<const uint8_t*>(buffer), length}, 0, Hunk_GetLowMark(), {}};
    COM_ExtractBaseNameBounded(model->name, load.loadname, sizeof(load.loadname));
    if (!load.file.Has(0, 1, SPRITE_HEADER_SIZE)) load.Need(1, SPRITE_HEADER_SIZE);
    const ModelBytes& f = load.file;
    const int version = f.Long(4);
    if (version != SPRITE_VERSION)
        System_Error("%s has wrong version number (%i should be %i)", model->name, version, SPRITE_VERSION);

    // The count is refused before anything is allocated for it.
    const int numframes = f.Long(24);
    if (numframes < 1) {
        char text[128];
        snprintf(text, sizeof(text), "Mod_LoadSpriteModel: Invalid # of frames: %d\n", numframes);
        load.Fail(text);
    }
    load.cursor = SPRITE_HEADER_SIZE;
    load.Need(numframes, 4);  // every entry starts with its type word

    SpriteHeader* sprite = load.Alloc<SpriteHeader>(1);
    sprite->frames = load.Alloc<SpriteFrameDesc>(numframes);
    sprite->type = f.Long(8);
    sprite->maxwidth = f.Long(16);
    sprite->maxheight = f.Long(20);
    sprite->beamlength = f.Float(28);
    sprite->numframes = numframes;
    model->synctype = f.Long(32);

    // Whole-number halves: a maxwidth of 64 gives -32 to 32 on both horizontal axes, and 33 gives
    // -16 to 16.
    const int w = sprite->maxwidth / 2;
    const int h = sprite->maxheight / 2;
    model->mins[0] = model->mins[1] = static_cast<float>(-w);
    model->maxs[0] = model->maxs[1] = static_cast<float>(w);
    model->mins[2] = static_cast<float>(-h);
    model->maxs[2] = static_cast<float>(h);
    model->numframes = numframes;

    for (int i = 0; i < numframes; ++i) {
        const int type = load.Long();
        sprite->frames[i].type = type;
        // Any type other than SPR_SINGLE is read as a group; R_GetSpriteFrameAt makes the same
        // split when it casts frameptr.
        if (type == SPR_SINGLE)
            sprite->frames[i].frameptr = LoadSpriteFrame(load, i);
        else
            Mod_LoadSpriteGroup(load, &sprite->frames[i], i);
    }

    model->type = mod_sprite;
    model->cache.data = sprite;
    Mod_ApplyEffectDefaults(model);
    Mod_Renderer().apply_model_script(model->name, model);
}

const SpriteFrame* R_GetSpriteFrameAt(const SpriteHeader* sprite, int frame, double time)
{
    if (!sprite || sprite->numframes < 1) return nullptr;
    // The remainder keeps the sign of the frame number: with 5 frames, -1 stays -1 and the next
    // line makes it 4.
    frame %= sprite->numframes;
    if (frame < 0) frame += sprite->numframes;
    const SpriteFrameDesc& desc = sprite->frames[frame];
    if (desc.type == SPR_SINGLE) return static_cast<const SpriteFrame*>(desc.frameptr);
    const SpriteGroup* group = static_cast<const SpriteGroup*>(desc.frameptr);
    const float* intervals = group->intervals;
    const int count = group->numframes;
    // Intervals are cumulative, so the last one is the length of the whole cycle.
    const double full = intervals[count - 1];
    // Time within the current cycle. With ends 0.1, 0.2, 0.3 and time 0.75, two full cycles are
    // removed, 0.15 is left and frame 1 is chosen. A negative time leaves a target of at most 0,
    // which selects frame 0.
    const double target = time - full * std::trunc(time / full);
    for (int i = 0; i < count - 1; ++i)
        if (intervals[i] > target) return group->frames[i];
    // The last frame needs no comparison, and a group of one comes straight here.
    return group->frames[count - 1];
}

SpriteQuad R_SpriteQuad(const SpriteFrame* frame, const float origin[3], const float up[3], const float right[3],
                        float scale)
{
    SpriteQuad quad{};
    const float vertical[4] = {frame->down, frame->up, frame->up, frame->down};
    const float horizontal[4] = {frame->left, frame->left, frame->right, frame->right};
    // Corners run bottom left, top left, top right, bottom right; t is 0 at the top, where the
    // first row of pixels belongs.
    const float st[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < 3; ++k)
            quad.corner[c][k] = origin[k] + (vertical[c] * up[k] + horizontal[c] * right[k]) * scale;
        quad.st[c][0] = st[c][0];
        quad.st[c][1] = st[c][1];
    }
    return quad;
}
