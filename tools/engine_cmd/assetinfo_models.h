/*
 * Prints the fields that non-brush models share, then the details of the one kind at hand.
 * PrintModel is the way in: it picks a printer by the record's type and subtype and casts the
 * untyped cached data to the header which that printer expects, so the type test and the cast have
 * to stay in step. The alias and sprite printers pass texture numbers through TextureName, which
 * makes the listing show identifiers instead of bare numbers. The functions are inline so that
 * several source files can include them.
 */
#pragma once
// assetinfo's listing of alias models, sprites and picture models: what each loader left in the
// record and in its cached data, with texture numbers shown by their identifiers.
#include "core/zone.h"
#include "models/alias3.h"
#include "models/alias.h"
#include "models/model.h"
#include "models/sprite.h"
#include "models/texman.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace assetinfo {

// Zero means no texture and gives "-". Other numbers are searched for in the texture table and the
// first match gives its identifier; a number with no entry, say 57, comes out as #57.
inline std::string TextureName(int texnum)
{
    if (texnum == 0) return "-";
    for (const TextureEntry& entry : GL_TextureEntries())
        if (entry.texnum == texnum) return entry.identifier;
    return "#" + std::to_string(texnum);
}

inline void PrintBox(const Model* m)
{
    std::printf("mins %g %g %g\nmaxs %g %g %g\n", m->mins[0], m->mins[1], m->mins[2], m->maxs[0], m->maxs[1],
                m->maxs[2]);
}

// Reads the frame descriptions and the drawing commands through helpers that find them from the
// header, so h must point to the complete cached model, not to a copy of the header.
inline void PrintFirstGeneration(const AliasHeader* h)
{
    std::printf("skins %d\nskinsource %d\nverts %d\ntris %d\nposes %d\nposeverts %d\n", h->numskins, h->skinsource,
                h->numverts, h->numtris, h->numposes, h->poseverts);
    for (int i = 0; i < h->numskins; ++i) {
        std::printf("skin %d", i);
        // All four slots are printed, an unset one as "-", so each skin line has the same number
        // of columns.
        for (int slot = 0; slot < 4; ++slot) std::printf(" %s", TextureName(h->gl_texturenum[i][slot]).c_str());
        std::printf("\nfullbright %d", i);
        for (int slot = 0; slot < 4; ++slot) std::printf(" %s", TextureName(h->fb_texturenum[i][slot]).c_str());
        std::printf("\n");
    }
    const AliasFrameDesc* frames = Alias_FrameDescs(h);
    for (int i = 0; i < h->numframes; ++i)
        std::printf("frame %d %s firstpose %d poses %d interval %g\n", i, frames[i].name, frames[i].firstpose,
                    frames[i].numposes, frames[i].interval);
    std::printf("commands");
    // The list is a run of records: a count, then two 4-byte values for each vertex. The sign is
    // printed but ignored for the length, so a count of -4 is followed by 8 words, and the next
    // count comes after them. A count of 0 ends the list; without it the loop would not stop.
    for (const int* c = Alias_Commands(h);; ) {
        const int count = *c++;
        std::printf(" %d", count);
        if (count == 0) break;
        for (int v = 0; v < 2 * (count < 0 ? -count : count); ++v) {
            float st;
            // The word holds the bits of a float; assigning it as an int would convert the number
            // instead of keeping the bits.
            std::memcpy(&st, c++, 4);
            std::printf(" %g", st);
        }
    }
    std::printf("\n");
}

// Each skin here has a single texture number, and the command words are only counted, not walked
// as for the first generation.
inline void PrintSecondGeneration(const B2AliasHeader* h)
{
    std::printf("skins %d\nverts %d\ntris %d\ncommandwords %d\n", h->num_skins, h->num_xyz, h->num_tris,
                h->num_glcmds);
    for (int i = 0; i < h->num_skins; ++i) std::printf("skin %d %s\n", i, TextureName(h->gl_texturenum[i]).c_str());
    for (int i = 0; i < h->num_frames; ++i) std::printf("frame %d %s\n", i, B2_Frame(h, i)->name);
}

inline void PrintThirdGeneration(const Model* model, const B3Header* h)
{
    std::printf("version %d\nmeshes %d\n", h->version, h->num_meshes);
    std::vector<std::string> files;
    // The skin files are looked up by the model's name, apart from the textures that each mesh
    // lists below.
    Mod_B3SkinFiles(model->name, files);
    for (size_t k = 0; k < files.size(); ++k) std::printf("skin %d from %s\n", static_cast<int>(k), files[k].c_str());
    const B3Mesh* mesh = B3_FirstMesh(h);
    // Each mesh is found from the one before it, so they can only be walked in order. The pointer
    // left after the last step is not read.
    for (int m = 0; m < h->num_meshes; ++m, mesh = B3_NextMesh(mesh)) {
        // The count comes from the first mesh, so a model without meshes prints no such line.
        if (m == 0) std::printf("skins %d\n", mesh->num_shaders);
        std::printf("mesh %s verts %d tris %d frames %d skins", mesh->name, mesh->num_verts, mesh->num_triangles,
                    mesh->num_frames);
        for (int s = 0; s < mesh->num_shaders; ++s)
            std::printf(" %s", TextureName(B3_MeshSkins(h, mesh)[s]).c_str());
        std::printf("\n");
    }
}

inline void PrintSprite(const SpriteHeader* s)
{
    std::printf("spritetype %d\nmaxwidth %d\nmaxheight %d\nbeamlength %g\n", s->type, s->maxwidth, s->maxheight,
                s->beamlength);
    // Used for single frames and for members of a group, so both print in the same form.
    auto frame = [](const char* label, const SpriteFrame* f) {
        std::printf("%s %dx%d up %g down %g left %g right %g %s\n", label, f->width, f->height, f->up, f->down, f->left,
                    f->right, TextureName(f->gl_texturenum).c_str());
    };
    for (int i = 0; i < s->numframes; ++i) {
        const std::string label = "frame " + std::to_string(i);
        // The type tells what the untyped frameptr refers to: a single frame, or else a group with
        // its own intervals and frames.
        if (s->frames[i].type == SPR_SINGLE) {
            frame(label.c_str(), static_cast<const SpriteFrame*>(s->frames[i].frameptr));
            continue;
        }
        const SpriteGroup* group = static_cast<const SpriteGroup*>(s->frames[i].frameptr);
        std::printf("%s group %d intervals", label.c_str(), group->numframes);
        for (int j = 0; j < group->numframes; ++j) std::printf(" %g", group->intervals[j]);
        std::printf("\n");
        // Members are labelled with both indexes: the third frame of the group at entry 1 is
        // "frame 1.2".
        for (int j = 0; j < group->numframes; ++j) frame((label + "." + std::to_string(j)).c_str(), group->frames[j]);
    }
}

// Everything but brush maps.
inline void PrintModel(Model* m)
{
    if (m->type == mod_brush) return;
    std::printf("subtype %d\nframes %d\nsynctype %d\nflags %d\n", m->subtype, m->numframes, m->synctype, m->flags);
    PrintBox(m);
    // The mod_kvp3 and sprite branches first check that cached data is present. When it isn't, or
    // an alias subtype is neither 1 nor 2, only the common fields above are printed.
    if (m->type == mod_alias && m->subtype == 1)
        PrintFirstGeneration(static_cast<const AliasHeader*>(Mod_Extradata(m)));
    else if (m->type == mod_alias && m->subtype == 2)
        PrintSecondGeneration(static_cast<const B2AliasHeader*>(Mod_Extradata(m)));
    else if (m->type == mod_kvp3 && Cache_GetData(&m->cache))
        PrintThirdGeneration(m, static_cast<const B3Header*>(Cache_GetData(&m->cache)));
    else if (m->type == mod_sprite && m->cache.data)
        PrintSprite(static_cast<const SpriteHeader*>(m->cache.data));
    else if (m->type == mod_picture)
        std::printf("picture %s\n", m->picture ? "yes" : "none");
}

}  // namespace assetinfo
