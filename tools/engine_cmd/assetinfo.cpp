// assetinfo --base DIR [--crash] [--point X Y Z]... NAME [engine options such as -game G or -maphack]
// Loads one model through the engine's model table, over the game directories under DIR, and
// prints what the loader made of it: the record's type and effect fields, and for a brush map
// its version, hull boxes, submodels, record counts, textures and the leaf of each point.
// Exit status: 0 loaded or reported as no model, 1 a recoverable error, 2 a fatal error.
#include "client/cl_main.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "host/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "models/model.h"
#include "renderer/gl_rmain.h"
#include "tools/engine_cmd/assetinfo_models.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Brings up just the engine services needed to load one model, then prints the resulting record to
// standard output. main separates its own options from the engine's, installs the error handler
// and console sink, sets up memory, commands, variables, the file system and the model table in
// that order, and loads the model last. Brush maps go to PrintBrush, other types to
// assetinfo::PrintModel. Fatal errors leave through FatalToStdout, while recoverable ones arrive
// in main as a HostAbort.
void PrintToStdout(const char* text)
{
    std::fputs(text, stdout);
}

// Ends the process here, so control never returns to the engine code that reported the error.
[[noreturn]] void FatalToStdout(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
    std::exit(2);
}

// Shares status 2 with fatal errors, but writes to standard error, while engine errors go to
// standard output.
int Usage()
{
    std::fprintf(stderr, "usage: assetinfo --base DIR [--crash] [--point X Y Z]... NAME [engine options]\n");
    return 2;
}

void PrintVector(const char* label, const float* v)
{
    std::printf("%s %g %g %g\n", label, v[0], v[1], v[2]);
}

// Wraps the array so that a vector can hold it; v is passed on as a plain float pointer.
struct Point {
    float v[3];
};

// Expects a record whose type is mod_brush. Both early returns come before the first read through
// submodels, which may be null.
void PrintBrush(Model* m, const std::vector<Point>& points)
{
    // A vertex count of -1 marks a map that failed to load, so nothing more is read from the
    // record.
    if (m->numvertexes == -1) {
        std::printf("failed map (vertex count -1)\n");
        return;
    }
    if (!m->submodels) {
        std::printf("no brush data\n");
        return;
    }
    std::printf("version %d\n", m->secondformat ? 30 : 29);
    // Starts at 1, so hull 0 is not listed.
    for (int h = 1; h < MAX_MAP_HULLS; ++h) {
        const Hull& hull = m->hulls[h];
        std::printf("hull%d mins %g %g %g maxs %g %g %g\n", h, hull.clip_mins[0], hull.clip_mins[1], hull.clip_mins[2],
                    hull.clip_maxs[0], hull.clip_maxs[1], hull.clip_maxs[2]);
        std::printf("hull%d size %g %g %g\n", h, hull.hull_size[0], hull.hull_size[1], hull.hull_size[2]);
    }
    std::printf("submodels %d\n", m->numsubmodels);
    // Entry 0 is the world, printed on its own below. The others have records in the model table
    // under the names *1, *2 and so on: a map with 3 submodels looks up *1 and *2.
    for (int i = 1; i < m->numsubmodels; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "*%d", i);
        const Model* sub = Mod_FindOrAddName(name);
        // A record being found is not enough: one with needload still set counts as missing.
        std::printf("%s %s\n", name, sub && !sub->needload ? "present" : "missing");
    }
    const Submodel& world = m->submodels[0];
    std::printf("nodes %d\nleaves %d\nfaces %d\nclipnodes %d\nplanes %d\ntextures %d\nvisleafs %d\n", m->numnodes,
                m->totalleafs, m->numsurfaces, m->numclipnodes, m->numplanes, m->numtextures, world.visleafs);
    PrintVector("world mins", world.mins);
    PrintVector("world maxs", world.maxs);
    for (int i = 1; i < m->numsubmodels; ++i) {
        const Submodel& sub = m->submodels[i];
        std::printf("*%d mins %g %g %g maxs %g %g %g\n", i, sub.mins[0], sub.mins[1], sub.mins[2], sub.maxs[0],
                    sub.maxs[1], sub.maxs[2]);
    }
    for (int i = 0; i < m->numtextures; ++i) {
        const BrushTexture* tx = m->textures[i];
        // Texture slots can be null, so fewer lines may follow than the texture count printed
        // above.
        if (!tx) continue;
        // A fullbright of -1 means none and is caught here, since TextureName would turn it into
        // #-1.
        std::printf("texture %s %ux%u %s transparent %d mapsource %d fullbright %s\n", tx->name, tx->width, tx->height,
                    assetinfo::TextureName(tx->gl_texturenum).c_str(), tx->transparent, tx->mapsource,
                    tx->fullbright == -1 ? "-" : assetinfo::TextureName(tx->fullbright).c_str());
    }
    for (const Point& p : points) {
        const ModelLeaf* leaf = Mod_PointInLeaf(p.v, m);
        // The leaf number is the distance from the start of the map's leaf array.
        std::printf("point %g %g %g leaf %d contents %d\n", p.v[0], p.v[1], p.v[2], static_cast<int>(leaf - m->leafs),
                    leaf->contents);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string base, name;
    bool crash = false;
    std::vector<Point> points;
    // The first entry takes the place of the program name, as in argv.
    std::vector<std::string> engine_args{"assetinfo"};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--base" && i + 1 < argc)
            base = argv[++i];
        else if (a == "--point" && i + 3 < argc) {
            Point p;
            // Takes the next three arguments whatever they look like, so a coordinate such as -64
            // is not mistaken for an option. Text that is not a number gives 0.
            for (float& v : p.v) v = std::strtof(argv[++i], nullptr);
            points.push_back(p);
        } else if (a == "--crash")
            crash = true;
        else if (a == "-game" && i + 1 < argc) {
            // The folder has to be taken along with -game, or it would be read as the model name.
            // Other engine options are passed on as single words.
            engine_args.push_back(a);
            engine_args.push_back(argv[++i]);
        } else if (a.size() > 1 && a[0] == '-')
            engine_args.push_back(a);
        else if (name.empty())
            name = a;
        else
            return Usage();
    }
    if (base.empty() || name.empty()) return Usage();
    engine_args.push_back("-basedir");
    engine_args.push_back(base);
    // These pointers refer to the strings in engine_args, which must not be changed or grown from
    // here on.
    std::vector<const char*> list;
    for (const std::string& a : engine_args) list.push_back(a.c_str());

    // Both hooks go in before the set-up calls below, so that messages from those are printed too.
    System_SetErrorHandler(FatalToStdout);
    Console_SetSink(PrintToStdout);
    // Recoverable errors unwind to here instead of ending the program.
    client_session.state = CL_STATE_DISCONNECTED;

    constexpr int heap_size = 64 * 1024 * 1024;
    // The block starts zero-filled and is kept until the process ends.
    void* heap = std::calloc(1, heap_size);
    COM_SetArguments(static_cast<int>(list.size()), list.data());
    Memory_Init(heap, heap_size);
    Cbuf_Allocate();
    Cmd_RegisterBuiltins();
    // The client and the renderer register these when they start; the file system and the
    // loaders read them before that.
    for (Cvar* variable : {&gamedir, &gl_themefolder, &gl_decalfolder})
        if (!Cvar_Lookup(variable->name)) Cvar_RegisterVariable(variable);
    Host_RegisterServiceHooks();
    COM_InitializeFileSystem();
    Mod_Setup();
    R_MakeNoTexture();

    try {
        Model* m = Mod_FindAndLoad(name.c_str(), crash ? 1 : 0);
        if (!m) {
            std::printf("no model\n");
            return 0;
        }
        std::printf("name %s\ntype %d\nemitter %d\ndrawmesh %d\neffectkind %d\n", m->name, m->type, m->emitter,
                    m->drawmesh, m->effect_kind);
        if (m->type == mod_brush)
            PrintBrush(m, points);
        else
            assetinfo::PrintModel(m);
    } catch (const HostAbort& abort) {
        std::printf("%s\n", abort.text.c_str());
        return 1;
    }
    return 0;
}
