/*
 * Loads a multi-mesh alias model from its file bytes into one cache block, and picks the frame and
 * skin to draw. The loader first checks headers, offsets and triangle indices in the file, noting
 * a MeshPlace for each mesh, and only then allocates. The block holds the file's bytes, then for
 * each mesh a row of texture numbers and its positions as floats. The finished mesh headers are
 * compared with those notes before the skin files, found along the search path, replace entries in
 * the rows.
 */
#include "models/alias3.h"

#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "models/alias.h"
#include "models/model.h"
#include "models/texman.h"
#include "platform/fileio.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// The checks below have no code for going on after a failure, so this must not return.
[[noreturn]] void NotValid(Model* model)
{
    Mod_LoaderError(model, "%s is not a valid model", model->name);
}

// The texture of the main particle ("particle"), when the particle start-up has made it.
int ParticleTexture()
{
    // Zero doubles as "no such texture", so a caller has to test for it before comparing texture
    // numbers.
    for (const TextureEntry& entry : GL_TextureEntries())
        if (strcmp(entry.identifier, "particle") == 0) return entry.texnum;
    return 0;
}

// Points into the given string, so the result lives no longer than path does. "progs/gun.pcx"
// gives "gun.pcx"; a backslash is not taken as a separator.
const char* FilePart(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

struct MeshPlace {
    int64_t start;     // in the file
    // Uses the mesh's own frame count, which may exceed the header's: 100 vertices in 10 frames
    // make 3000 floats.
    int64_t floats;    // frames * verts * 3
    // What the file's header of the mesh gave, as checked.
    int verts, tris, ofs_triangles, ofs_st, end;
    // Where the loader puts the skin row and the positions in its copy.
    int ofs_shaders = 0, ofs_verts = 0;
};

// The loader rewrites words of its copy of the file (skin counts and offsets in each mesh's
// header, name ends), and a damaged file may lay its header, a mesh's header or its triangles
// over one another. The drawing reads the copy: what it reads there must still be what was
// checked in the file.
bool CachedMeshesAsChecked(const uint8_t* block, const B3Header& header, const std::vector<MeshPlace>& places,
                           int numskins)
{
    const auto* cached = reinterpret_cast<const B3Header*>(block);
    if (cached->num_meshes != header.num_meshes || cached->num_frames != header.num_frames ||
        cached->ofs_meshes != header.ofs_meshes)
        return false;
    const B3Mesh* mesh = B3_FirstMesh(cached);
    for (const MeshPlace& place : places) {
        // The drawing steps from mesh to mesh by ofs_end, so each step must land where the file
        // check found that mesh.
        if (reinterpret_cast<const uint8_t*>(mesh) != block + place.start) return false;
        if (mesh->num_shaders != numskins || mesh->num_verts != place.verts || mesh->num_triangles != place.tris ||
            mesh->ofs_triangles != place.ofs_triangles || mesh->ofs_st != place.ofs_st || mesh->ofs_end != place.end ||
            mesh->ofs_shaders != place.ofs_shaders || mesh->ofs_verts != place.ofs_verts)
            return false;
        // Offset and count were compared just above, which keeps this second reading of the
        // indices inside the block.
        const int* triangles = B3_MeshTriangles(mesh);
        for (int64_t t = 0; t < static_cast<int64_t>(place.tris) * 3; ++t)
            if (triangles[t] < 0 || triangles[t] >= place.verts) return false;
        mesh = B3_NextMesh(mesh);
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Skin files

bool Mod_SplitSkinLine(const std::string& line, std::string& mesh, std::string& path)
{
    // Only the first comma splits: "head,skins/a,b.tga" gives "head" and "skins/a,b.tga". Blanks
    // are kept, so they count when the mesh name is compared. After a comma both outputs are
    // written, even if an empty path then makes the result false.
    const size_t comma = line.find(',');
    if (comma == std::string::npos) return false;
    mesh = line.substr(0, comma);
    path = line.substr(comma + 1);
    if (!path.empty() && path.back() == '\r') path.pop_back();
    return !path.empty();
}

int Mod_ListSkinFiles(const char* pattern, std::vector<std::string>& names, int maximum, int folder_prefix)
{
    names.clear();
    std::string folder_part, file_pattern = pattern;
    const char* cut = nullptr;
    // Finds the last separator of either kind, so "progs/gun*.skin" becomes the folder part
    // "progs/" and the file pattern "gun*.skin".
    for (const char* p = pattern; *p; ++p)
        if (*p == '/' || *p == '\\') cut = p;
    if (cut) {
        folder_part.assign(pattern, cut + 1);
        file_pattern = cut + 1;
    }
    auto add = [&](const std::string& name) {
        // The first entry to supply a name keeps its place and later duplicates are dropped. With
        // folder_prefix the search folder is part of the name, so the same file under two folders
        // is listed twice.
        if (static_cast<int>(names.size()) >= maximum) return;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    for (SearchPath* search = COM_SearchList; search && static_cast<int>(names.size()) < maximum;
         search = search->next) {
        if (search->pack) {
            // Pack directories are listed in sorted order too, so the result never depends on
            // how a pack was written.
            std::vector<std::string> found;
            for (int i = 0; i < search->pack->numfiles; ++i) {
                const char* entry = search->pack->files[i].name;
                // Pack entries carry their whole path. Those outside the folder are passed over,
                // then names starting with a dot and names in deeper folders.
                if (strncmp(entry, folder_part.c_str(), folder_part.size()) != 0) continue;
                const char* rest = entry + folder_part.size();
                if (rest[0] == '.' || strchr(rest, '/')) continue;
                if (Platform_MatchPattern(file_pattern.c_str(), rest)) found.push_back(rest);
            }
            std::sort(found.begin(), found.end());
            for (const std::string& entry : found) {
                if (static_cast<int>(names.size()) >= maximum) break;
                add(folder_prefix ? std::string(search->pack->filename) + "/" + folder_part + entry
                                  : folder_part + entry);
            }
            continue;
        }
        const std::string directory = std::string(search->filename) + "/" + folder_part;
        for (const std::string& entry : Platform_ListDirectory(directory.c_str(), file_pattern.c_str())) {
            if (static_cast<int>(names.size()) >= maximum) break;
            if (entry[0] == '.') continue;
            add(folder_prefix ? std::string(search->filename) + "/" + folder_part + entry : folder_part + entry);
        }
    }
    return static_cast<int>(names.size());
}

void Mod_B3SkinFiles(const char* modelname, std::vector<std::string>& files)
{
    // "progs/gun.mdl" lists progs/gun*.skin.
    std::string prefix = modelname;
    // Keeps the folder with its slash, or nothing when the name has none, so that the base name
    // can be appended.
    const size_t slash = prefix.rfind('/');
    prefix.resize(slash == std::string::npos ? 0 : slash + 1);
    char base[256];
    COM_ExtractBaseNameBounded(modelname, base, sizeof(base));
    prefix += base;
    Mod_ListSkinFiles((prefix + "*.skin").c_str(), files, B3_MAX_SKIN_FILES, 0);
    Console_DevPrintf("Found %d skins files...\n", static_cast<int>(files.size()));
    // The "_default" file is skin 0; the others keep their listing order.
    auto found = std::find(files.begin(), files.end(), prefix + "_default.skin");
    // Rotating moves one element to the front and shifts those before it by one: blue, default,
    // red becomes default, blue, red.
    if (found != files.end()) std::rotate(files.begin(), found, found + 1);
}

// ---------------------------------------------------------------------------------------------
// Loading

void Mod_LoadB3AliasModel(Model* model, const void* buffer, int length)
{
    const ModelBytes f{static_cast<const uint8_t*>(buffer), length};
    if (!f.Has(0, 1, B3_HEADER_SIZE)) NotValid(model);
    B3Header header;
    memcpy(&header, f.data, sizeof(header));
    // Converts the local copy only; the file buffer stays as it came, and the later reads from it
    // do their own conversion.
    for (int* word : {&header.ident, &header.version, &header.flags, &header.num_frames, &header.num_tags,
                      &header.num_meshes, &header.num_skins, &header.ofs_frames, &header.ofs_tags,
                      &header.ofs_meshes, &header.ofs_end})
        *word = COM_LittleEndianLong(*word);

    // Everything is checked against the file before anything is allocated.
    // Offsets are 4-byte aligned in every model written; the cached copy is read as words.
    if ((header.ofs_frames | header.ofs_meshes) & 3) NotValid(model);
    // At least one frame is required because the model's bounds are taken from frame 0.
    if (header.num_frames < 1 || !f.Has(header.ofs_frames, header.num_frames, B3_FRAME_SIZE)) NotValid(model);
    // A mesh takes at least its 108-byte header, so a 1080-byte file cannot hold more than 10.
    // This bounds the loop before any mesh is read.
    if (header.num_meshes < 0 || header.num_meshes > length / B3_MESH_HEADER_SIZE) NotValid(model);
    std::vector<MeshPlace> places;
    int64_t extra = 0;
    int64_t at = header.ofs_meshes;
    for (int m = 0; m < header.num_meshes; ++m) {
        if (!f.Has(at, 1, B3_MESH_HEADER_SIZE)) NotValid(model);
        // Offsets in a mesh header count from the mesh's own start, so the checks use a view that
        // begins there.
        const ModelBytes mesh{f.data + at, length - at};
        char name[64];
        Mod_CopyName(name, sizeof(name), mesh.data + 4, 64);
        // The numbers are byte positions of B3Mesh fields: 72 num_frames, 76 num_shaders, 80
        // num_verts, 84 num_triangles, 88 ofs_triangles, 92 ofs_shaders, 96 ofs_st, 100 ofs_verts
        // and 104 ofs_end.
        const int frames = mesh.Long(72);
        const int shaders = mesh.Long(76);
        const int verts = mesh.Long(80);
        const int tris = mesh.Long(84);
        const int end = mesh.Long(104);
        if (shaders != 1) System_Error("Unexpected number of skins (%i) in %s", shaders, name);
        // A mesh may have more frames than the header but not fewer, since frames are chosen by
        // the header's count.
        if (frames < header.num_frames || verts < 0 || tris < 0) NotValid(model);
        // The minimum makes the walk move past this header every time; a zero or negative size
        // would stall it or send it back.
        if (end < B3_MESH_HEADER_SIZE || !mesh.Has(0, 1, end)) NotValid(model);
        if ((end | mesh.Long(88) | mesh.Long(92) | mesh.Long(96) | mesh.Long(100)) & 3) NotValid(model);
        // Narrowing the view to ofs_end keeps a mesh's tables from reaching into the next mesh.
        // Entry sizes are 12 bytes for three indices, 8 for two texture coordinates and 8 for four
        // 16-bit position words.
        const ModelBytes inside{mesh.data, end};
        if (!inside.Has(mesh.Long(88), tris, 12) || !inside.Has(mesh.Long(92), shaders, B3_SHADER_SIZE) ||
            !inside.Has(mesh.Long(96), verts, 8) || !inside.Has(mesh.Long(100), static_cast<int64_t>(verts) * frames, 8))
            NotValid(model);
        for (int64_t t = 0; t < static_cast<int64_t>(tris) * 3; ++t) {
            const int index = inside.Long(mesh.Long(88) + t * 4);
            if (index < 0 || index >= verts) NotValid(model);
        }
        places.push_back({at, static_cast<int64_t>(verts) * frames * 3, verts, tris, mesh.Long(88), mesh.Long(96), end});
        // Four bytes for each float. The sum is tested after every mesh because the cache size is
        // passed as an int.
        extra += places.back().floats * 4;
        if (extra > INT_MAX) NotValid(model);
        at += end;
    }

    std::vector<std::string> skinfiles;
    Mod_B3SkinFiles(model->name, skinfiles);
    // Without skin files there is still one skin, the mesh's shader image.
    const int numskins = std::max<int>(1, static_cast<int>(skinfiles.size()));
    char base[256];
    COM_ExtractBaseNameBounded(model->name, base, sizeof(base));

    if (Cache_GetData(&model->cache)) return;
    // Rounds up to a multiple of four, 1001 to 1004, so the integers and floats placed behind the
    // file's bytes are aligned.
    const int64_t filebytes = (static_cast<int64_t>(length) + 3) & ~int64_t{3};
    const int64_t total = filebytes + static_cast<int64_t>(numskins) * 4 * header.num_meshes + extra;
    if (total > INT_MAX) NotValid(model);
    uint8_t* block = static_cast<uint8_t*>(Cache_Alloc(&model->cache, static_cast<int>(total), base));
    if (!block) return;
    memset(block, 0, static_cast<size_t>(total));
    memcpy(block, f.data, static_cast<size_t>(length));
    header.name[63] = 0;
    memcpy(block, &header, sizeof(header));
    // Ends each frame name at its sixteenth byte, so an unterminated one cannot run on into the
    // next frame.
    for (int fr = 0; fr < header.num_frames; ++fr)
        block[header.ofs_frames + static_cast<int64_t>(fr) * B3_FRAME_SIZE + offsetof(B3Frame, name) + 15] = 0;

    model->type = mod_kvp3;
    model->kvp3version = header.version;
    model->numframes = header.num_frames;
    for (int k = 0; k < 3; ++k) {
        model->mins[k] = f.Float(header.ofs_frames + k * 4);
        model->maxs[k] = f.Float(header.ofs_frames + 12 + k * 4);
    }
    Console_DevPrintf("Procesing  %d meshes...\n", header.num_meshes);

    const int particle = ParticleTexture();
    // Next free byte behind the file copy. Each mesh takes its skin row and then its positions, in
    // the order the total was summed.
    int64_t written = filebytes;
    std::vector<B3Mesh*> meshes;
    for (MeshPlace& place : places) {
        B3Mesh* mesh = reinterpret_cast<B3Mesh*>(block + place.start);
        B3Mesh converted;
        memcpy(&converted, mesh, sizeof(converted));
        for (int* word : {&converted.ident, &converted.flags, &converted.num_frames, &converted.num_shaders,
                          &converted.num_verts, &converted.num_triangles, &converted.ofs_triangles,
                          &converted.ofs_shaders, &converted.ofs_st, &converted.ofs_verts, &converted.ofs_end})
            *word = COM_LittleEndianLong(*word);
        converted.name[63] = 0;
        // Both pointers must be taken before ofs_shaders and ofs_verts are overwritten below with
        // offsets into the block.
        const uint8_t* shader = f.data + place.start + converted.ofs_shaders;
        const int16_t* positions = reinterpret_cast<const int16_t*>(f.data + place.start + converted.ofs_verts);

        int* row = reinterpret_cast<int*>(block + written);
        converted.num_shaders = numskins;
        converted.ofs_shaders = place.ofs_shaders = static_cast<int>(written);
        written += static_cast<int64_t>(numskins) * 4;

        char image[64];
        Mod_CopyName(image, sizeof(image), shader, 64);
        int texnum;
        // Tries the bare file name, the name as stored, then the bare name under progs/.
        // "models/gun.pcx" is sought as "gun.pcx", "models/gun.pcx" and "progs/gun.pcx"; zero
        // means not loaded.
        if (image[0]) {
            Console_DevPrintf("Loading %s skin...\n", image);
            texnum = GL_LoadExternalTexture(FilePart(image), 1, 1);
            if (!texnum) texnum = GL_LoadExternalTexture(image, 1, 1);
            if (!texnum) texnum = GL_LoadExternalTexture((std::string("progs/") + FilePart(image)).c_str(), 1, 1);
            Console_DevPrintf(texnum ? "Load texture OK!\n" : "Load texture failed!\n");
        } else {
            texnum = particle ? particle : GL_LoadExternalTexture("textures/marvolen_detail.pcx", 0, 1);
        }
        // Fills the whole row, so a mesh that a skin file does not mention keeps its shader image
        // for that skin.
        for (int s = 0; s < numskins; ++s) row[s] = texnum;

        float* out = reinterpret_cast<float*>(block + written);
        converted.ofs_verts = place.ofs_verts = static_cast<int>(written);
        // Each vertex is four 16-bit words, of which the first three are coordinates in 1/64
        // units: a stored 96 becomes 1.5. The fourth word is not used here.
        for (int64_t v = 0; v < place.floats / 3; ++v) {
            for (int k = 0; k < 3; ++k) {
                int16_t value;
                memcpy(&value, positions + v * 4 + k, 2);
                out[v * 3 + k] = COM_LittleEndianShort(value) / 64.0f;
            }
        }
        written += place.floats * 4;
        memcpy(mesh, &converted, sizeof(converted));
        meshes.push_back(mesh);
    }
    // Must follow the last header written back, and precede the skin files, which walk these
    // meshes.
    if (!CachedMeshesAsChecked(block, header, places, numskins)) {
        Cache_Free(&model->cache);
        NotValid(model);
    }

    // The meshes are found again by their offsets after every skin file: reading one takes the
    // hunk's top, which may move the block or drop it when the cache has no other room.
    std::vector<int64_t> mesh_offsets;
    for (B3Mesh* mesh : meshes) mesh_offsets.push_back(reinterpret_cast<uint8_t*>(mesh) - block);
    for (size_t k = 0; k < skinfiles.size(); ++k) {
        Console_DevPrintf("Loading new skin...\n");
        const unsigned char* text = COM_LoadFileToTemp(skinfiles[k].c_str());
        block = static_cast<uint8_t*>(Cache_GetData(&model->cache));
        if (!block) return;  // no room for both: the model stays without data
        for (size_t m = 0; m < meshes.size(); ++m) meshes[m] = reinterpret_cast<B3Mesh*>(block + mesh_offsets[m]);
        // A skin file that cannot be read leaves its column as filled above. The pointers are
        // renewed first, because the attempt itself may have moved the block.
        if (!text) continue;
        // The image loads below reuse the temporary block.
        const std::string contents(reinterpret_cast<const char*>(text), static_cast<size_t>(COM_LastFileSize));
        size_t start = 0;
        while (start < contents.size()) {
            // A last line without a line feed runs to the end of the text; start then passes the
            // size and the loop ends.
            size_t end = contents.find('\n', start);
            if (end == std::string::npos) end = contents.size();
            const std::string line = contents.substr(start, end - start);
            start = end + 1;
            std::string mesh_name, path;
            if (!Mod_SplitSkinLine(line, mesh_name, path)) continue;
            // There is no early exit, so meshes sharing a name all get the image. Column k belongs
            // to skin file k, and a later line for the same mesh replaces an earlier one.
            for (B3Mesh* mesh : meshes) {
                if (mesh_name != mesh->name) continue;
                int texnum = GL_LoadExternalTexture(path.c_str(), 0, 1);
                if (texnum && texnum == particle) {
                    Console_DevPrintf("Loading %s token-skin...\n", path.c_str());
                    texnum = GL_LoadExternalTexture(path.c_str(), 1, 1);
                    if (!texnum) texnum = GL_LoadExternalTexture(FilePart(path.c_str()), 1, 1);
                    Console_DevPrintf(texnum ? "Load texture OK skindata!\n" : "Load texture failed skindata!\n");
                }
                reinterpret_cast<int*>(block + mesh->ofs_shaders)[k] = texnum;
            }
        }
    }
}

void R_B3FrameAndSkin(int frame, int numframes, int skin, int numskins, int* outframe, int* outskin)
{
    // The upper limit comes first so that a count of zero, which gives -1, is still raised to 0.
    // For the skin, -1 of 4 leaves remainder -1, then 3 after adding 4.
    if (frame >= numframes) frame = numframes - 1;
    if (frame < 0) frame = 0;
    *outframe = frame;
    *outskin = numskins > 0 ? ((skin % numskins) + numskins) % numskins : 0;
}
