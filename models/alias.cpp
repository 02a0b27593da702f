/*
 * Turns two generations of alias model files into single relocatable cache blocks, and computes
 * which poses to blend when they are drawn. Each loader checks the file's header and tables,
 * builds a private block in a vector, fills in the Model record and copies the block to the cache
 * as its last step. Links inside a block are byte offsets, so the copy works at any address. The
 * first generation computes its own strips and fans and reorders every pose to match them; the
 * second keeps the file's command list and converts the bytes in place. The pose functions at the
 * end of each half keep their progress in a state struct owned by the caller.
 */
#include "models/alias.h"

#include "core/common.h"
#include "core/mathlib.h"
#include "core/console.h"
#include "core/host_error.h"
#include "core/sys.h"
#include "core/zone.h"
#include "models/model.h"
#include "models/texman.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <string>

// ---------------------------------------------------------------------------------------------
// Reading model files

bool ModelBytes::Has(int64_t offset, int64_t count, int64_t size) const
{
    // Negative values are refused first, so the two tests below work on non-negative numbers only.
    if (offset < 0 || count < 0 || size < 0) return false;
    // Bounds the product before it is computed: a huge count times size would overflow and could
    // pass the length test.
    if (size != 0 && count > (INT64_MAX / 2) / size) return false;
    // The order matters: once offset <= length holds, length - offset can't be negative. An empty
    // table exactly at the end of the file passes.
    return offset <= length && count * size <= length - offset;
}

// The three readers do no bounds check of their own; the caller must have passed Has for the
// range. They copy the bytes out with memcpy because a file offset need not be aligned for the
// type.
int32_t ModelBytes::Long(int64_t offset) const
{
    int32_t value;
    memcpy(&value, data + offset, 4);
    return COM_LittleEndianLong(value);
}

int16_t ModelBytes::Short(int64_t offset) const
{
    int16_t value;
    memcpy(&value, data + offset, 2);
    return COM_LittleEndianShort(value);
}

float ModelBytes::Float(int64_t offset) const
{
    float value;
    memcpy(&value, data + offset, 4);
    return COM_LittleEndianFloat(value);
}

// Stops at the first zero, at the end of the field or when one byte of the destination is left,
// whichever comes first. With size 17 and a field of 16 full characters all 16 are kept and the
// zero goes to index 16. size must be at least 1, as the terminator is written in every case.
void Mod_CopyName(char* destination, int size, const uint8_t* field, int field_size)
{
    int n = 0;
    while (n < field_size && n < size - 1 && field[n]) {
        destination[n] = static_cast<char>(field[n]);
        ++n;
    }
    destination[n] = 0;
}

// The first dot counts, not the last: "progs/a.b.c" gives "progs/a". A name without a dot is
// returned whole.
std::string Mod_NameUpToDot(const char* name)
{
    const char* dot = strchr(name, '.');
    return dot ? std::string(name, dot) : std::string(name);
}

void Mod_LoaderError(Model* model, const char* format, ...)
{
    // Longer messages are cut at 1023 characters by vsnprintf, which still ends the text with a
    // zero.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The record is asked for again on the next request instead of standing half-loaded.
    model->needload = 1;
    Host_Error("%s", text);
}

// ---------------------------------------------------------------------------------------------
// First generation: skins

namespace {

// The loader's state while one model is read.
struct AliasLoad {
    Model* model;
    ModelBytes file;
    // Offset of the next unread byte in the file. The reading helpers advance it; Need only looks
    // at it.
    int64_t cursor;
    std::vector<uint8_t> block;  // header, then skin pixels, commands and poses
    // Computed anew on each call because growing the block may move it. A pointer kept across
    // Append would dangle.
    AliasHeader* header() { return reinterpret_cast<AliasHeader*>(block.data()); }

    // Returns only if the records fit behind the cursor, so code after a call may read them
    // without another test.
    void Need(int64_t count, int64_t size)
    {
        if (!file.Has(cursor, count, size)) Mod_LoaderError(model, "model %s is truncated", model->name);
    }
    int32_t Long()
    {
        Need(1, 4);
        const int32_t value = file.Long(cursor);
        cursor += 4;
        return value;
    }
    float Float()
    {
        Need(1, 4);
        const float value = file.Float(cursor);
        cursor += 4;
        return value;
    }
    // Appends bytes to the block, 4-byte aligned; returns their offset.
    int Append(const void* bytes, size_t size)
    {
        // Rounds the current size up to a multiple of 4: a block of 13 bytes gives offset 16, and
        // resize fills the gap with zeros. bytes must not point into the block itself, since the
        // resize may move it.
        const size_t offset = (block.size() + 3) & ~size_t{3};
        block.resize(offset + size);
        // An empty vector may hand over a null pointer, which memcpy must not be given even for 0
        // bytes.
        if (size) memcpy(block.data() + offset, bytes, size);
        return static_cast<int>(offset);
    }
};

void InvalidValue(Model* model, int value, int low, int limit)
{
    Mod_LoaderError(model, "model %s has an invalid VALUE (%d exceeds %d - %d)\n", model->name, value, low, limit);
}

// The range is half-open: low is accepted, limit is not. With 0 and 4096 the largest accepted
// value is 4095.
void CheckRange(Model* model, int value, int low, int limit)
{
    if (value < low || value >= limit) InvalidValue(model, value, low, limit);
}

// Builds a second texture holding only the palette indices 224 to 255 and returns its number, or 0
// when the skin has none. The "fbrm_" prefix keeps its name apart from the base texture. The int
// product can't overflow: the callers have already read width * height bytes from a file whose
// length is an int.
int FullbrightSkin(const char* name, const uint8_t* pixels, int width, int height)
{
    const int count = width * height;
    if (!Mod_HasFullbrightIndices(pixels, count)) return 0;
    std::vector<uint8_t> mask(pixels, pixels + count);
    for (uint8_t& p : mask)
        if (p < 224) p = 255;
    return GL_LoadTexture(("fbrm_" + std::string(name)).c_str(), width, height, mask.data(), 1, 1, 1);
}

// Reads the skins at the cursor into the block's header and the texture manager.
void Mod_LoadAliasSkins(AliasLoad& load, int numskins)
{
    // The count must be checked before the loop, as i indexes header arrays of MAX_SKINS entries.
    if (numskins < 1 || numskins > MAX_SKINS) System_Error("Mod_LoadAliasModel: Invalid # of skins: %d\n", numskins);
    Model* model = load.model;
    const int width = load.header()->skinwidth;
    const int height = load.header()->skinheight;
    const int64_t size = static_cast<int64_t>(width) * height;  // both checked to be at least 1

    // Single skins are named from the part before the dot, group images from the full model name:
    // "progs/x.mdl" gives "progs/x_0" for a single skin but "progs/x.mdl_0_0" for a group's first
    // image.
    const std::string basename = Mod_NameUpToDot(model->name);

    for (int i = 0; i < numskins; ++i) {
        const int type = load.Long();
        // Type 0 is a single image. Every other value is read as a group, which has a count and
        // intervals in front of its images.
        if (type == 0) {
            load.Need(1, size);
            // A private copy, because the flood fill writes into the pixels and the file buffer is
            // const.
            std::vector<uint8_t> pixels(load.file.data + load.cursor, load.file.data + load.cursor + size);
            load.cursor += size;
            Mod_FloodFillSkin(pixels.data(), width, height);
            // The assignment evaluates its right side first (C++17), so header() is called after
            // Append has grown and perhaps moved the block. Taking the header pointer before the
            // call would write into freed memory.
            load.header()->texels[i] = load.Append(pixels.data(), pixels.size());

            const std::string skinname = basename + "_" + std::to_string(i);
            const char* name = skinname.c_str();
            // There is one flag for the whole model, so with several single skins the last one
            // read decides the value that stays.
            load.header()->skinsource = 1;
            int texnum = GL_LoadExternalTexture(name, 0, 0);
            int fbnum = 0;
            // Only the file's own pixels get a fullbright mask. When an external image is found,
            // fbnum stays 0.
            if (!texnum) {
                load.header()->skinsource = 0;
                texnum = GL_LoadTexture(name, width, height, pixels.data(), 1, 0, 1);
                fbnum = FullbrightSkin(name, pixels.data(), width, height);
            }
            // All four slots get the same texture, so a single skin can be indexed by slot just
            // like a group.
            for (int slot = 0; slot < 4; ++slot) {
                load.header()->gl_texturenum[i][slot] = texnum;
                load.header()->fb_texturenum[i][slot] = fbnum;
            }
            continue;
        }

        const int count = load.Long();
        // InvalidValue does not return, so count is at least 1 below. No upper limit is tested
        // here; the Need calls bound it by the size of the file.
        if (count < 1) InvalidValue(model, count, 1, MAX_SKINS);
        load.Need(count, 4);
        load.cursor += static_cast<int64_t>(count) * 4;  // the intervals of skin groups are not used
        // Checks all images of the group at once, which lets the loop read without further tests.
        load.Need(count, size);
        for (int j = 0; j < count; ++j) {
            std::vector<uint8_t> pixels(load.file.data + load.cursor, load.file.data + load.cursor + size);
            load.cursor += size;
            Mod_FloodFillSkin(pixels.data(), width, height);
            // Only the group's first image is kept as pixels in the block; the others live on just
            // as textures.
            if (j == 0) load.header()->texels[i] = load.Append(pixels.data(), pixels.size());
            const std::string framename = std::string(model->name) + "_" + std::to_string(i) + "_" + std::to_string(j);
            const char* name = framename.c_str();
            // Slots wrap after four images and later ones overwrite earlier ones: a group of 6
            // ends with images 4, 5, 2, 3 in slots 0 to 3.
            load.header()->gl_texturenum[i][j & 3] = GL_LoadTexture(name, width, height, pixels.data(), 1, 0, 1);
            load.header()->fb_texturenum[i][j & 3] = FullbrightSkin(name, pixels.data(), width, height);
        }
        // A short group repeats itself to fill the slots. With 2 images, slot 2 copies slot 0 and
        // slot 3 copies slot 1; with 1, each slot copies the one before it. The ascending order
        // matters, as later copies read earlier ones.
        for (int j = count; j < 4; ++j) {
            load.header()->gl_texturenum[i][j] = load.header()->gl_texturenum[i][j - count];
            load.header()->fb_texturenum[i][j] = load.header()->fb_texturenum[i][j - count];
        }
    }
}

TriVertex ReadTriVertex(AliasLoad& load)
{
    load.Need(1, 4);
    TriVertex v;
    memcpy(&v, load.file.data + load.cursor, 4);
    load.cursor += 4;
    return v;
}

}  // namespace

// Breadth-first fill of the area that is connected to pixel (0, 0) through left, right, upper and
// lower neighbours and has its colour. Each pixel of it takes the colour of a neighbour outside
// the area or already filled, or else fillcolor, so border colours spread inwards. For a 3 x 1
// skin 5 5 9 and fillcolor 0 the result is 0 9 9.
void Mod_FloodFillSkin(uint8_t* skin, int width, int height)
{
    if (width < 1 || height < 1) return;
    // The first palette index whose table entry is 255, or 0 if there is none.
    int fillcolor = 0;
    for (int i = 0; i < 256; ++i) {
        if (VID_PaletteTable[i] == 255) {
            fillcolor = i;
            break;
        }
    }
    const int seed = skin[0];
    // 255 marks pixels that are waiting in the ring. If the seed were 255 too, marked pixels would
    // still match it and be queued again without end.
    if (seed == fillcolor || seed == 255) return;

    constexpr int ring_size = 4096;
    // Works as a wrap-around only because ring_size is a power of two: (4095 + 1) & 4095 is 0.
    constexpr int mask = ring_size - 1;
    struct Point {
        int x, y;
    };
    std::vector<Point> ring(ring_size);
    int in = 0, out = 0;
    ring[in++] = {0, 0};
    while (out != in) {
        const Point p = ring[out];
        out = (out + 1) & mask;
        uint8_t* pos = skin + static_cast<size_t>(p.y) * width + p.x;
        // The last neighbour with a usable colour wins, in the order left, right, up, down. The
        // result never equals the seed, so a finished pixel is not entered again.
        int replacement = fillcolor;
        auto step = [&](int dx, int dy, ptrdiff_t off) {
            uint8_t& n = pos[off];
            if (n == seed) {
                // Marked when queued, not when visited; otherwise two neighbours could queue the
                // same pixel.
                n = 255;
                ring[in] = {p.x + dx, p.y + dy};
                in = (in + 1) & mask;
            } else if (n != 255) {
                replacement = n;
            }
        };
        // The border tests must come before step, which reads the neighbour at once. Without them,
        // offset -1 at x = 0 would hit the previous row or the byte before the skin.
        if (p.x > 0) step(-1, 0, -1);
        if (p.x < width - 1) step(1, 0, 1);
        if (p.y > 0) step(0, -1, -static_cast<ptrdiff_t>(width));
        if (p.y < height - 1) step(0, 1, width);
        *pos = static_cast<uint8_t>(replacement);
    }
}

// ---------------------------------------------------------------------------------------------
// First generation: strips and fans

namespace {

// Tries out one strip or fan at a time over a shared table of used marks. Measure leaves its
// result in verts and members, which the next call overwrites, so the caller copies the best run
// and marks its triangles as taken.
struct StripBuilder {
    const std::vector<AliasTriangle>& tris;
    std::vector<int> used;  // 0 free, 1 taken, 2 in the candidate being measured
    std::vector<int> verts;
    std::vector<int> members;

    // Grows a run greedily from triangle start, whose corners are rotated by startv, and returns
    // its number of triangles. The marks it sets are undone before it returns, so candidates don't
    // affect each other.
    int Measure(int start, int startv, bool strip)
    {
        const AliasTriangle& first = tris[start];
        used[start] = 2;
        verts = {first.vertindex[startv % 3], first.vertindex[(startv + 1) % 3], first.vertindex[(startv + 2) % 3]};
        members = {start};
        // The edge the next triangle must share, in its own winding order.
        int m1, m2;
        // A neighbour with the same winding runs through the shared edge in the opposite
        // direction. For a first triangle a, b, c with startv 0, a strip looks for the edge c to b
        // and a fan for a to c.
        if (strip) {
            m1 = first.vertindex[(startv + 2) % 3];
            m2 = first.vertindex[(startv + 1) % 3];
        } else {
            m1 = first.vertindex[startv % 3];
            m2 = first.vertindex[(startv + 2) % 3];
        }
        const int count = static_cast<int>(tris.size());
        // After each hit the scan starts over, because the new edge may match a triangle that was
        // passed by earlier.
        for (bool found = true; found;) {
            found = false;
            // Lower indices need no look: the caller goes upwards and has already put each of
            // those triangles into a run.
            for (int j = start + 1; j < count && !found; ++j) {
                const AliasTriangle& check = tris[j];
                // A run may not mix front and back triangles, because the seam shift of its
                // texture coordinates is decided once, from its first triangle.
                if (check.facesfront != first.facesfront || used[j]) continue;
                for (int k = 0; k < 3; ++k) {
                    if (check.vertindex[k] != m1 || check.vertindex[(k + 1) % 3] != m2) continue;
                    const int next = check.vertindex[(k + 2) % 3];
                    // A fan keeps its centre m1 and moves m2. A strip replaces the two ends in
                    // turn, judged by the member count before this triangle is added: from a, b, c
                    // the edge c-b finds d, then c-d finds e, then e-d is searched.
                    if (!strip)
                        m2 = next;
                    else if (members.size() & 1)
                        m2 = next;
                    else
                        m1 = next;
                    verts.push_back(next);
                    members.push_back(j);
                    used[j] = 2;
                    found = true;
                    break;
                }
            }
        }
        // Members were free when they were chosen, so 0 restores them; triangles taken by finished
        // runs keep their 1.
        for (int t : members) used[t] = 0;
        return static_cast<int>(members.size());
    }
};

}  // namespace

void Mod_BuildAliasStrips(const std::vector<AliasTexVertex>& texverts, const std::vector<AliasTriangle>& triangles,
                          int skinwidth, int skinheight, std::vector<int>& commands, std::vector<int>& order)
{
    commands.clear();
    order.clear();
    StripBuilder builder{triangles, std::vector<int>(triangles.size(), 0), {}, {}};
    const int count = static_cast<int>(triangles.size());
    for (int i = 0; i < count; ++i) {
        // Each triangle ends up in exactly one run: the search below always finds at least the
        // triangle i itself.
        if (builder.used[i]) continue;
        int bestlen = 0;
        bool beststrip = false;
        std::vector<int> bestverts, besttris;
        // Six candidates are measured: fan and strip, each from three starting corners.
        for (int type = 0; type < 2; ++type) {
            for (int startv = 0; startv < 3; ++startv) {
                const int len = builder.Measure(i, startv, type == 1);
                // Ties keep the earlier candidate, so a fan wins over a strip of equal length. A
                // lone triangle becomes a fan with the command -3.
                if (len > bestlen) {
                    bestlen = len;
                    beststrip = type == 1;
                    bestverts = builder.verts;
                    besttris = builder.members;
                }
            }
        }
        for (int t : besttris) builder.used[t] = 1;
        // n triangles in a run have n + 2 vertices, and the sign tells the kind: 4 triangles give
        // 6 as a strip and -6 as a fan.
        commands.push_back(beststrip ? bestlen + 2 : -(bestlen + 2));
        for (int k : bestverts) {
            order.push_back(k);
            float s = static_cast<float>(texverts[k].s);
            const float t = static_cast<float>(texverts[k].t);
            // Seam vertices of back triangles use the other half of the skin. With a width of 300,
            // s = 10 becomes 160, and fs is 160.5 / 300 = 0.535.
            if (!triangles[besttris[0]].facesfront && texverts[k].onseam) s += skinwidth / 2;
            // The added half aims at the centre of the texel instead of its edge.
            const float fs = (s + 0.5f) / skinwidth;
            const float ft = (t + 0.5f) / skinheight;
            int bits;
            // Copies the bit pattern. A plain conversion to int would turn nearly every coordinate
            // into 0.
            memcpy(&bits, &fs, 4);
            commands.push_back(bits);
            memcpy(&bits, &ft, 4);
            commands.push_back(bits);
        }
    }
    // The end mark is written even when there are no triangles, so the list is never empty.
    commands.push_back(0);
}

// ---------------------------------------------------------------------------------------------
// First generation: loading

void Mod_LoadAliasModel(Model* model, const void* buffer, int length)
{
    AliasLoad load{model, {static_cast<const uint8_t*>(buffer), length}, 0, {}};
    // The fixed-offset reads below have no check of their own and rely on this one.
    if (!load.file.Has(0, 1, ALIAS_HEADER_SIZE)) Mod_LoaderError(model, "model %s is truncated", model->name);
    const ModelBytes& f = load.file;
    const int version = f.Long(4);
    if (version != ALIAS_VERSION)
        Mod_LoaderError(model, "%s has wrong version number (%i should be %i)", model->name, version, ALIAS_VERSION);

    // New bytes are zero, so texture slots of skins the model doesn't have read as 0.
    load.block.resize(sizeof(AliasHeader));
    AliasHeader* h = load.header();
    model->flags = f.Long(76);
    h->ident = f.Long(0);
    h->version = version;
    for (int i = 0; i < 3; ++i) {
        h->scale[i] = f.Float(8 + i * 4);
        h->scale_origin[i] = f.Float(20 + i * 4);
        h->eyeposition[i] = f.Float(36 + i * 4);
    }
    h->boundingradius = f.Float(32);
    // Stored unchecked here; Mod_LoadAliasSkins tests the same value before it uses it.
    h->numskins = f.Long(48);
    h->skinwidth = f.Long(52);
    h->skinheight = f.Long(56);
    h->numverts = f.Long(60);
    h->numtris = f.Long(64);
    h->numframes = f.Long(68);
    h->synctype = f.Long(72);
    h->flags = f.Long(76);
    h->size = f.Float(80) * (1.0f / 11);

    // A skin must have pixels: its size divides the texture coordinates.
    CheckRange(model, h->skinwidth, 1, 0x40000000);
    // The upper limit is excluded, so the height is at most 1023.
    CheckRange(model, h->skinheight, 1, MAX_SKINS);
    CheckRange(model, h->numverts, 0, MAXALIASVERTS);
    CheckRange(model, h->numtris, 0, MAXALIASTRIS);
    // At least one frame is required, since R_AliasPoseForFrame falls back to frame 0.
    CheckRange(model, h->numframes, 1, MAXALIASFRAMES);
    // Local copies, because h becomes invalid as soon as the skins are appended.
    const int numverts = h->numverts;
    const int numtris = h->numtris;
    const int numframes = h->numframes;
    const int skinwidth = h->skinwidth;
    const int skinheight = h->skinheight;

    model->synctype = h->synctype;
    model->numframes = numframes;

    load.cursor = ALIAS_HEADER_SIZE;
    Mod_LoadAliasSkins(load, f.Long(48));
    h = nullptr;  // the block grows from here on; reach the header through load.header()

    load.Need(numverts, 12);
    std::vector<AliasTexVertex> texverts(numverts);
    for (AliasTexVertex& v : texverts) {
        v.onseam = f.Long(load.cursor);
        v.s = f.Long(load.cursor + 4);
        v.t = f.Long(load.cursor + 8);
        load.cursor += 12;
    }
    load.Need(numtris, 16);
    std::vector<AliasTriangle> triangles(numtris);
    for (AliasTriangle& t : triangles) {
        t.facesfront = f.Long(load.cursor);
        for (int k = 0; k < 3; ++k) {
            t.vertindex[k] = f.Long(load.cursor + 4 + k * 4);
            // The strip builder indexes texverts and the poses with these numbers without testing
            // them again, so a bad one must be stopped here.
            if (t.vertindex[k] < 0 || t.vertindex[k] >= numverts)
                Mod_LoaderError(model, "model %s has invalid vertex indices", model->name);
        }
        load.cursor += 16;
    }

    // Frames: descriptors, and every pose's vertices in pose order.
    std::vector<AliasFrameDesc> descs(numframes);
    std::vector<TriVertex> poses;
    int numposes = 0;
    // Starts inside out, so the first frame read sets both corners.
    uint8_t boxmin[3] = {255, 255, 255}, boxmax[3] = {0, 0, 0};
    auto widen = [&](const TriVertex& lo, const TriVertex& hi) {
        for (int k = 0; k < 3; ++k) {
            if (lo.v[k] < boxmin[k]) boxmin[k] = lo.v[k];
            if (hi.v[k] > boxmax[k]) boxmax[k] = hi.v[k];
        }
    };
    // Reads one pose: two box corners, a 16-byte name and numverts vertices. named is true for
    // single frames, whose box and name belong to the frame itself; a group has taken its box from
    // its own header already.
    auto read_pose = [&](AliasFrameDesc* desc, bool named) {
        const TriVertex lo = ReadTriVertex(load);
        const TriVertex hi = ReadTriVertex(load);
        load.Need(1, 16);
        if (named) {
            desc->bboxmin = lo;
            desc->bboxmax = hi;
            Mod_CopyName(desc->name, sizeof(desc->name), f.data + load.cursor, 16);
            widen(lo, hi);
        }
        load.cursor += 16;
        load.Need(numverts, 4);
        // Counts the pose before testing, so 2048 poses pass and the next one fails. This also
        // bounds the count a group claims.
        if (++numposes > MAXALIASPOSES) InvalidValue(model, numposes, 1, MAXALIASPOSES);
        const TriVertex* first = reinterpret_cast<const TriVertex*>(f.data + load.cursor);
        // Poses are gathered in file vertex order and rearranged once the strips are known.
        poses.insert(poses.end(), first, first + numverts);
        load.cursor += static_cast<int64_t>(numverts) * 4;
    };
    for (int i = 0; i < numframes; ++i) {
        AliasFrameDesc* desc = &descs[i];
        // Must be taken before the poses are read, as read_pose advances numposes.
        desc->firstpose = numposes;
        const int type = load.Long();
        if (type == 0) {
            desc->numposes = 1;
            desc->interval = 0.1f;
            read_pose(desc, true);
            continue;
        }
        const int count = load.Long();
        if (count < 1) InvalidValue(model, count, 1, MAXALIASPOSES);
        desc->numposes = count;
        desc->bboxmin = ReadTriVertex(load);
        desc->bboxmax = ReadTriVertex(load);
        widen(desc->bboxmin, desc->bboxmax);
        load.Need(count, 4);
        // Only the first interval is kept and serves the whole group; the cursor then skips all of
        // them.
        desc->interval = f.Float(load.cursor);
        load.cursor += static_cast<int64_t>(count) * 4;
        for (int j = 0; j < count; ++j) {
            const int64_t at = load.cursor;
            read_pose(desc, false);
            // A group takes the name of its first pose, which lies behind two 4-byte corners,
            // hence + 8. Copying after read_pose means the range has been checked.
            if (j == 0) Mod_CopyName(desc->name, sizeof(desc->name), f.data + at + 8, 16);
        }
    }
    for (int k = 0; k < 3; ++k) {
        // Bytes become model units: with scale 0.5 and origin -20, a byte of 10 gives -15.
        model->mins[k] = boxmin[k] * load.header()->scale[k] + load.header()->scale_origin[k];
        model->maxs[k] = boxmax[k] * load.header()->scale[k] + load.header()->scale_origin[k];
    }

    model->type = mod_alias;
    model->subtype = 1;
    Mod_ApplyEffectDefaults(model);
    // Runs after the defaults, so where both set a field the script's value stays.
    Mod_Renderer().apply_model_script(model->name, model);

    std::vector<int> commands, order;
    Mod_BuildAliasStrips(texverts, triangles, skinwidth, skinheight, commands, order);
    Console_DevPrintf("%3i tri %3i vert %3i cmd\n", numtris, static_cast<int>(order.size()),
                      static_cast<int>(commands.size()));

    load.header()->numposes = numposes;
    // Counts run vertices, not numverts: a vertex used by several runs appears once for each use.
    load.header()->poseverts = static_cast<int>(order.size());
    load.header()->framedescs = load.Append(descs.data(), descs.size() * sizeof(AliasFrameDesc));
    load.header()->commands = load.Append(commands.data(), commands.size() * sizeof(int));
    // Lays out each pose in command order, so commands and vertices can be walked in step without
    // an index. With 100 file vertices and 150 run vertices, entry 3 of pose 2 is ordered[303],
    // and if order[3] is 7 it comes from poses[207].
    std::vector<TriVertex> ordered(static_cast<size_t>(numposes) * order.size());
    for (int p = 0; p < numposes; ++p)
        for (size_t i = 0; i < order.size(); ++i)
            ordered[p * order.size() + i] = poses[static_cast<size_t>(p) * numverts + order[i]];
    load.header()->posedata = load.Append(ordered.data(), ordered.size() * sizeof(TriVertex));

    // The offsets in the header and the size given to the cache are ints, so the limit is tested
    // before the block is copied.
    if (load.block.size() > INT_MAX) Mod_LoaderError(model, "model %s is truncated", model->name);
    char loadname[64];
    COM_ExtractBaseNameBounded(model->name, loadname, sizeof(loadname));
    void* data = Cache_Alloc(&model->cache, static_cast<int>(load.block.size()), loadname);
    // Without cache memory the record keeps the fields set above but gets no model data from this
    // call.
    if (!data) return;
    memcpy(data, load.block.data(), load.block.size());
}

// ---------------------------------------------------------------------------------------------
// First generation: poses

int R_AliasPoseForFrame(const AliasHeader* header, int frame, double clienttime, float* interval)
{
    if (frame < 0 || frame >= header->numframes) {
        Console_DevPrintf("GL_DrawAliasBlendedFrame: no such frame %d\n", frame);
        frame = 0;
    }
    // Falling back to frame 0 relies on the loader having refused models without frames.
    const AliasFrameDesc& desc = Alias_FrameDescs(header)[frame];
    int pose = desc.firstpose;
    float used = 0.1f;
    if (desc.numposes > 1) {
        // A file may give a group interval of 0 or less; such a group animates at 10 poses a second.
        used = desc.interval > 0 ? desc.interval : 0.1f;
        // The time comes from the server or a demo and may be before 0: the remainder is taken
        // into the group's own poses.
        const int step = Math_FloatToInt(clienttime / used) % desc.numposes;
        // In C++ the remainder takes the sign of the dividend: -5 % 4 is -1, which becomes pose 3
        // of the group.
        pose += step < 0 ? step + desc.numposes : step;
    }
    if (interval) *interval = used;
    return pose;
}

float R_AliasBlendPose(AliasLerpState* state, const Model* model, int pose, float interval, double realtime,
                       float slowmo_value, bool paused)
{
    // The interval is a divisor below, so 0 and negative values are replaced first.
    if (interval <= 0) interval = 0.1f;
    state->frameinterval = interval;
    // A new model starts with both poses equal, so nothing of the old model's pose numbers is used
    // with the new vertices.
    if (state->model != model) {
        state->model = model;
        state->previouspose = pose;
        state->currentpose = pose;
        state->framestarttime = realtime;
        return 0;
    }
    // The blend restarts at 0, which shows the former pose in full. This holds even if the
    // previous blend had not finished.
    if (pose != state->currentpose) {
        state->framestarttime = realtime;
        state->previouspose = state->currentpose;
        state->currentpose = pose;
        return 0;
    }
    // While paused the current pose is shown complete. The test comes after the pose change, so a
    // change during a pause is still recorded and returns 0 once.
    if (paused) return 1;
    // With an interval of 0.1, 0.05 seconds since the start give 0.5, or 0.25 at a slow-motion
    // value of 0.5.
    const double blend = (realtime - state->framestarttime) * slowmo_value / interval;
    return blend > 1 ? 1.0f : static_cast<float>(blend);
}

// ---------------------------------------------------------------------------------------------
// Second generation

namespace {

// Does not return, so each check below can be a single line and later code may rely on it.
[[noreturn]] void NotValid(Model* model)
{
    System_Error("%s is not a valid model", model->name);
}

}  // namespace

// Validates everything before converting anything. Two sets of offsets are in use: those in `in`
// count from the start of the file, those in h from the start of the block, which is one
// B2AliasHeader longer at the front.
void Mod_LoadB2AliasModel(Model* model, const void* buffer, int length)
{
    const ModelBytes f{static_cast<const uint8_t*>(buffer), length};
    const char* name = model->name;
    if (!f.Has(0, 1, B2_HEADER_SIZE)) NotValid(model);
    const int version = f.Long(4);
    if (version != B2_ALIAS_VERSION)
        System_Error("%s has wrong version number (%i should be %i)", name, version, B2_ALIAS_VERSION);

    model->type = mod_alias;
    model->subtype = 2;
    int words[17];
    for (int i = 0; i < 17; ++i) words[i] = f.Long(i * 4);
    const int64_t end = words[16];
    // Added in 64 bits, so an end offset near the int limit can't wrap around and pass the test.
    const int64_t blocksize = end + B2_BLOCK_EXTRA;
    if (blocksize < 1 || blocksize > B2_MAX_BLOCK) NotValid(model);
    // The whole file must be there, not only what its header claims.
    if (end < B2_HEADER_SIZE || end > length) NotValid(model);

    B2AliasHeader in{};
    // Relies on the first 17 fields of B2AliasHeader standing in the file's order. The texture
    // numbers behind them stay 0.
    memcpy(&in, words, sizeof(words));
    model->numframes = in.num_frames;
    model->synctype = 1;
    model->flags = 0;

    // Offsets are tested even for tables with a count of 0, so a model without skins still needs a
    // skin offset inside the file.
    for (int offset : {in.ofs_skins, in.ofs_st, in.ofs_tris, in.ofs_frames, in.ofs_glcmds})
        if (offset < 1 || offset >= end) NotValid(model);
    if (in.num_tris < 1 || in.num_tris > B2_MAX_TRIANGLES)
        System_Error("%s has invalid number of triangles: %i", name, in.num_tris);
    if (in.num_xyz < 1 || in.num_xyz > B2_MAX_VERTS)
        System_Error("%s has invalid number of vertices: %i", name, in.num_xyz);
    if (in.num_frames < 1 || in.num_frames > B2_MAX_FRAMES)
        System_Error("%s has invalid number of frames: %i", name, in.num_frames);
    // No skins is allowed; the upper limit is the size of gl_texturenum, which the skin loop
    // fills.
    if (in.num_skins < 0 || in.num_skins > B2_MAX_SKINS)
        System_Error("%s has invalid number of skins: %i", name, in.num_skins);

    // Every table inside the file, and frames large enough for their vertices.
    const ModelBytes file{f.data, end};
    // A frame is 40 bytes plus 4 for each vertex: 100 vertices need a framesize of at least 440.
    if (in.framesize < static_cast<int64_t>(sizeof(B2Frame)) + 4 * static_cast<int64_t>(in.num_xyz)) NotValid(model);
    // Frames and commands are read as words from the cached copy.
    if (((in.framesize | in.ofs_frames | in.ofs_glcmds) & 3) || ((in.ofs_tris | in.ofs_st) & 1)) NotValid(model);
    // num_st and num_glcmds have no range test of their own; Has refuses them when negative or too
    // large for the file.
    if (!file.Has(in.ofs_skins, in.num_skins, 64) || !file.Has(in.ofs_st, in.num_st, 4) ||
        !file.Has(in.ofs_tris, in.num_tris, 12) || !file.Has(in.ofs_frames, in.num_frames, in.framesize) ||
        !file.Has(in.ofs_glcmds, in.num_glcmds, 4))
        NotValid(model);
    // The block: the header, then the file's bytes at their own offsets behind it.
    const int shift = static_cast<int>(sizeof(B2AliasHeader));
    std::vector<uint8_t> block(static_cast<size_t>(shift + end));
    memcpy(block.data() + shift, f.data, static_cast<size_t>(end));
    B2AliasHeader* h = reinterpret_cast<B2AliasHeader*>(block.data());
    *h = in;
    // From file offsets to block offsets: the header takes 196 bytes, so a table at 68 in the file
    // is at 264 in the block.
    h->ofs_skins += shift;
    h->ofs_st += shift;
    h->ofs_tris += shift;
    h->ofs_frames += shift;
    h->ofs_glcmds += shift;
    h->ofs_end += shift;
    // Frame names end inside their 16 bytes. A damaged file may lay its commands or triangles
    // over a name, so they are checked in this copy, as the drawing reads them.
    for (int fr = 0; fr < in.num_frames; ++fr)
        block[static_cast<size_t>(h->ofs_frames + static_cast<int64_t>(fr) * in.framesize) + offsetof(B2Frame, name) + 15] = 0;
    // This view begins behind the block's header, so the file offsets in `in` apply to it
    // unchanged.
    const ModelBytes cached{block.data() + shift, end};
    // Each run fits the list, names vertices of the model, and the list ends with 0 inside.
    int64_t word = 0;
    bool ended = false;
    while (word < in.num_glcmds) {
        const int64_t count = cached.Long(in.ofs_glcmds + word * 4);
        ++word;
        if (count == 0) {
            ended = true;
            break;
        }
        // Negated in 64 bits, where even the smallest 32-bit value has a positive counterpart.
        const int64_t run = count < 0 ? -count : count;
        // Each run vertex takes 3 words. With 10 words in the list and the count read, 9 remain
        // and a run may have at most 3 vertices.
        if (run > (in.num_glcmds - word) / 3) NotValid(model);
        for (int64_t v = 0; v < run; ++v) {
            // The first two words are the texture coordinates; the third is the vertex number.
            const int vertex = cached.Long(in.ofs_glcmds + (word + v * 3 + 2) * 4);
            if (vertex < 0 || vertex >= in.num_xyz) System_Error("%s has invalid vertex indices", name);
        }
        word += run * 3;
    }
    if (!ended) NotValid(model);
    for (int t = 0; t < in.num_tris; ++t) {
        const int64_t at = in.ofs_tris + static_cast<int64_t>(t) * 12;
        for (int k = 0; k < 3; ++k) {
            // Read as unsigned, so a stored -1 becomes 65535 and fails the upper test; no test for
            // negatives is needed.
            const int vertex = static_cast<uint16_t>(cached.Short(at + k * 2));
            const int st = static_cast<uint16_t>(cached.Short(at + 6 + k * 2));
            if (vertex >= in.num_xyz || st >= in.num_st) System_Error("%s has invalid vertex indices", name);
        }
    }

    for (int i = 0; i < in.num_skins; ++i) {
        char skin[64];
        Mod_CopyName(skin, sizeof(skin), f.data + in.ofs_skins + i * 64, 64);
        // Three names are tried in turn: the one in the file, the model's full name with ".pcx"
        // added, and the model's name up to its first dot. If all fail, the skin's texture number
        // is 0.
        int texnum = GL_LoadExternalTexture(skin, 1, 1);
        if (!texnum) texnum = GL_LoadExternalTexture((std::string(name) + ".pcx").c_str(), 1, 1);
        if (!texnum) texnum = GL_LoadExternalTexture(Mod_NameUpToDot(name).c_str(), 1, 1);
        h->gl_texturenum[i] = texnum;
    }

    // Converted in place: triangles, frames (box over every vertex), commands.
    for (int t = 0; t < in.num_tris; ++t) {
        int16_t* tri = reinterpret_cast<int16_t*>(block.data() + h->ofs_tris + t * 12);
        for (int k = 0; k < 6; ++k) {
            int16_t v;
            memcpy(&v, tri + k, 2);
            v = COM_LittleEndianShort(v);
            memcpy(tri + k, &v, 2);
        }
    }
    // Inverted start values, so the first vertex replaces them. There is at least one, as frame
    // and vertex counts of 0 were refused.
    float mins[3] = {1e30f, 1e30f, 1e30f}, maxs[3] = {-1e30f, -1e30f, -1e30f};
    for (int fr = 0; fr < in.num_frames; ++fr) {
        uint8_t* frame = block.data() + h->ofs_frames + static_cast<int64_t>(fr) * in.framesize;
        float values[6];
        for (int k = 0; k < 6; ++k) {
            // Taken from the file buffer and stored in the copy in native byte order, ready for
            // the vertex loop.
            values[k] = f.Float(in.ofs_frames + static_cast<int64_t>(fr) * in.framesize + k * 4);
            memcpy(frame + k * 4, &values[k], 4);
        }
        for (int v = 0; v < in.num_xyz; ++v) {
            const uint8_t* p = frame + sizeof(B2Frame) + v * 4;
            for (int k = 0; k < 3; ++k) {
                // Scale is in values 0 to 2 and translation in 3 to 5: a byte of 200 with scale
                // 0.25 and translation -20 gives 30.
                const float x = p[k] * values[k] + values[3 + k];
                if (x < mins[k]) mins[k] = x;
                if (x > maxs[k]) maxs[k] = x;
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        // Truncation goes towards zero on both sides: -15.7 becomes -15 and 15.7 becomes 15.
        model->mins[k] = std::trunc(mins[k]);
        model->maxs[k] = std::trunc(maxs[k]);
    }
    // Floats and integers are converted alike, as only the byte order changes. This must follow
    // the checks above, whose Long calls convert on their own; earlier it would swap twice on a
    // big-endian machine.
    for (int w = 0; w < in.num_glcmds; ++w) {
        uint8_t* at = block.data() + h->ofs_glcmds + w * 4;
        int32_t v;
        memcpy(&v, at, 4);
        v = COM_LittleEndianLong(v);
        memcpy(at, &v, 4);
    }

    Mod_ApplyEffectDefaults(model);
    Mod_Renderer().apply_model_script(model->name, model);

    char loadname[64];
    COM_ExtractBaseNameBounded(name, loadname, sizeof(loadname));
    // The size fits an int because the end offset was limited by B2_MAX_BLOCK.
    void* data = Cache_Alloc(&model->cache, static_cast<int>(block.size()), loadname);
    if (!data) return;
    memcpy(data, block.data(), block.size());
}

// Writes the corrected frame back through frame and moves the state on. The start time is never
// left later than clienttime, so the blend can't be negative.
float R_B2AliasFrameBlend(B2LerpState* state, const Model* model, int numframes, int* frame, double clienttime)
{
    int f = *frame;
    if (f < 0 || f >= numframes) {
        Console_DevPrintf("R_SetupB2AliasFrame: no such frame %d\n", f);
        f = 0;
    }
    *frame = f;
    double blend;
    // On a model change both frames are set to f, so frame numbers of the old model are not used
    // with the new one.
    if (state->previousmodel != model) {
        state->previousmodel = model;
        state->previousframe = f;
        state->currentframe = f;
        state->framestarttime = clienttime;
        blend = 0;
    } else if (f == state->currentframe) {
        // The client time follows the server's clock, which may step back (a server that
        // restarted its clock, a demo): the frame starts again there, where a negative time
        // since its start would carry every vertex past the previous frame, away from both.
        if (clienttime < state->framestarttime) state->framestarttime = clienttime;
        // A blend lasts a tenth of a second: 0.04 seconds after the start give 0.4, and from 0.1
        // on the result is held at 1.
        blend = (clienttime - state->framestarttime) * 10;
    } else {
        // The former frame has to be saved before it is overwritten; the blend then starts from it
        // at 0.
        state->previousframe = state->currentframe;
        state->currentframe = f;
        state->framestarttime = clienttime;
        blend = 0;
    }
    return blend > 1 ? 1.0f : static_cast<float>(blend);
}
