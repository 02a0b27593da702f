/*
 * Draws the 3D view of a frame and keeps the settings, fog fades, player skins and per-map resets
 * it depends on. R_RenderView checks the world, clears the buffers and calls R_DrawFrameScene,
 * which runs the scene steps in a fixed order; mirrors, the held model and the screen tint follow.
 * R_BeginFrame copies SCR_View into the R_View globals, which the frustum, culling and sun code
 * then read, so it must run before them. The zone commands edit a target fog that R_StepFogZone
 * approaches a step per scene. R_Startup must run once before skins are translated, and R_BeginMap
 * at each new map.
 */
#include "renderer/gl_rmain.h"

#include "client/cl_hud.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/host_error.h"
#include "core/sys.h"
#include "core/zone.h"
#include "models/alias.h"
#include "models/model.h"
#include "models/texman.h"
#include "particles/gl_part2.h"
#include "particles/particles.h"
#include "platform/video.h"
#include "client/cl_main.h"
#include "client/chase.h"
#include "core/host_state.h"
#include "client/cl_trace.h"
#include "client/view.h"
#include "server/world.h"
#include "core/mathlib.h"
#include "renderer/gl_corona.h"
#include "renderer/gl_mirror.h"
#include "renderer/gl_rentity.h"
#include "renderer/gl_rlight.h"
#include "renderer/terrain.h"
#include "sound/sound.h"
#include "renderer/gl_rsurf.h"
#include "renderer/gl_screen.h"
#include "renderer/vid.h"
#include "server/server.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>
#include "renderer/gl_draw.h"
#include "renderer/gl_rscript.h"
#include "renderer/gl_sky.h"
#include "renderer/gl_warp.h"

// The eye position and view axes of the scene being drawn. R_BeginFrame refills them from
// SCR_View, so a change to SCR_View is not seen here until the next call.
float R_ViewOrigin[3];
float R_ViewForward[3];
float R_ViewRight[3];
float R_ViewUp[3];

namespace {

// Picture models are named by the server's precache list: a bad one must not end the client.
constexpr ModelRendererHooks model_hooks = {RScript_Find, MScript_ApplyByName, Sky_InitLayers,
                                            GL_SplitSurfacePolygons,
                                            [](const char* path) { return Draw_CachePic(path, true); }};

}  // namespace

// The hooks are passed by address, so the table has static lifetime and can outlive this call.
void R_RegisterModelHooks() { Mod_SetRendererHooks(&model_hooks); }

// These settings are declared here, but they become known to the console when R_Startup registers
// them. A new one needs an entry in a list there as well.
Cvar r_norefresh = Cvar_Declare("r_norefresh", "0");
Cvar r_drawviewmodel = Cvar_Declare("r_drawviewmodel", "1");
Cvar r_shadows = Cvar_Declare("r_shadows", "1", CVAR_MASK_ARCHIVE);
Cvar r_wateralpha = Cvar_Declare("r_wateralpha", "1", CVAR_MASK_ARCHIVE);
Cvar r_dynamic = Cvar_Declare("r_dynamic", "1");
Cvar r_drawflares = Cvar_Declare("r_drawflares", "1");
Cvar r_mirroralpha = Cvar_Declare("r_mirroralpha", "1", CVAR_MASK_ARCHIVE);
Cvar r_novis = Cvar_Declare("r_novis", "0");
Cvar r_speeds = Cvar_Declare("r_speeds", "0");
Cvar gl_finish = Cvar_Declare("gl_finish", "0", CVAR_MASK_ARCHIVE);
Cvar gl_clear = Cvar_Declare("gl_clear", "1", CVAR_MASK_ARCHIVE);
Cvar gl_nocolors = Cvar_Declare("gl_nocolors", "0");
Cvar gl_keeptjunctions = Cvar_Declare("gl_keeptjunctions", "1");
Cvar gl_doubleeys = Cvar_Declare("gl_doubleeys", "1");
// The gl_fog settings hold the fog now in use. While a zone fade runs, R_StepFogZone overwrites
// the start, end and colour each scene, so values typed during a fade become its new starting
// point.
Cvar gl_fogenable = Cvar_Declare("gl_fogenable", "0", CVAR_MASK_ARCHIVE);
Cvar gl_fogstart = Cvar_Declare("gl_fogstart", "50.0", CVAR_MASK_ARCHIVE);
Cvar gl_fogend = Cvar_Declare("gl_fogend", "800.0", CVAR_MASK_ARCHIVE);
Cvar gl_fogred = Cvar_Declare("gl_fogred", "0.6", CVAR_MASK_ARCHIVE);
Cvar gl_fogblue = Cvar_Declare("gl_fogblue", "0.4", CVAR_MASK_ARCHIVE);
Cvar gl_foggreen = Cvar_Declare("gl_foggreen", "0.5", CVAR_MASK_ARCHIVE);
Cvar centerfade = Cvar_Declare("centerfade", "0", CVAR_MASK_ARCHIVE);
Cvar sbar_alpha = Cvar_Declare("sbar_alpha", "0", CVAR_MASK_ARCHIVE);
Cvar sbar_weaponsalpha = Cvar_Declare("sbar_weaponsalpha", "0.5", CVAR_MASK_ARCHIVE);
Cvar con_alpha = Cvar_Declare("con_alpha", "0.5", CVAR_MASK_ARCHIVE);
Cvar r_wave = Cvar_Declare("r_wave", "8", CVAR_MASK_ARCHIVE);
Cvar gl_glows = Cvar_Declare("gl_glows", "1", CVAR_MASK_ARCHIVE);
Cvar r_bobbing = Cvar_Declare("r_bobbing", "1", CVAR_MASK_ARCHIVE);
Cvar gl_envmap = Cvar_Declare("gl_envmap", "0", CVAR_MASK_ARCHIVE);
Cvar gl_caustics = Cvar_Declare("gl_caustics", "1", CVAR_MASK_ARCHIVE);
Cvar gl_nodrawrscript = Cvar_Declare("gl_nodrawrscript", "0", CVAR_MASK_ARCHIVE);
Cvar gl_fbr = Cvar_Declare("gl_fbr", "1", CVAR_MASK_ARCHIVE);
Cvar skybox_spin = Cvar_Declare("skybox_spin", "0", CVAR_MASK_ARCHIVE);
Cvar mapshots = Cvar_Declare("mapshots", "0", CVAR_MASK_ARCHIVE);
Cvar gl_showpolys = Cvar_Declare("gl_showpolys", "0");
Cvar gl_wireframe = Cvar_Declare("gl_wireframe", "0");
Cvar gl_wireonly = Cvar_Declare("gl_wireonly", "0");
Cvar gl_particles = Cvar_Declare("gl_particles", "1", CVAR_MASK_ARCHIVE);
Cvar print_center_to_console = Cvar_Declare("print_center_to_console", "0", CVAR_MASK_ARCHIVE);
Cvar gl_particle_fire = Cvar_Declare("gl_particle_fire", "1", CVAR_MASK_ARCHIVE);
Cvar gl_particledumb = Cvar_Declare("gl_particledumb", "1", CVAR_MASK_ARCHIVE);
Cvar r_staticfx = Cvar_Declare("r_staticfx", "1");
Cvar r_dosky = Cvar_Declare("r_dosky", "1");
Cvar watermap = Cvar_Declare("watermap", "0");
Cvar fpscroak = Cvar_Declare("fpscroak", "0");
Cvar gl_cull = Cvar_Declare("gl_cull", "0", CVAR_MASK_ARCHIVE);
// The gl_sun_x, y and z settings are an offset from the eye, not a place in the map, so the sun
// keeps its direction as the player moves.
Cvar gl_sun_x = Cvar_Declare("gl_sun_x", "140", CVAR_MASK_ARCHIVE);
Cvar gl_sun_y = Cvar_Declare("gl_sun_y", "200", CVAR_MASK_ARCHIVE);
Cvar gl_sun_z = Cvar_Declare("gl_sun_z", "4000", CVAR_MASK_ARCHIVE);
// 0 turns the sun off and leaves R_SunOffset as it was, any other value draws the glare, and 2
// also lets the glare shift the screen brightness.
Cvar gl_sun = Cvar_Declare("gl_sun", "2", CVAR_MASK_ARCHIVE);
Cvar r_ambient = Cvar_Declare("r_ambient", "2", CVAR_MASK_ARCHIVE);
Cvar r_ambient2 = Cvar_Declare("r_ambient2", "3", CVAR_MASK_ARCHIVE);
Cvar gl_xrayblast = Cvar_Declare("gl_xrayblast", "1");
Cvar gl_emulatesoftwaremode = Cvar_Declare("gl_emulatesoftwaremode", "0");
Cvar gl_smallparticles = Cvar_Declare("gl_smallparticles", "1");
Cvar gl_detail = Cvar_Declare("gl_detail", "0", CVAR_MASK_ARCHIVE);
Cvar gl_fontalt = Cvar_Declare("gl_fontalt", "0");
Cvar gl_dither = Cvar_Declare("gl_dither", "1", CVAR_MASK_ARCHIVE);
Cvar gl_detailscale = Cvar_Declare("gl_detailscale", "4", CVAR_MASK_ARCHIVE);
// The zone settings from here to zone_end describe the fog a fade heads for. They do not show on
// screen until zone_enable starts the fade that moves the gl_fog settings towards them.
Cvar zone_foggreen = Cvar_Declare("zone_foggreen", "0", CVAR_MASK_ARCHIVE);
Cvar zone_fogblue = Cvar_Declare("zone_fogblue", "0", CVAR_MASK_ARCHIVE);
Cvar zone_fogred = Cvar_Declare("zone_fogred", "0", CVAR_MASK_ARCHIVE);
// Distance units moved per step; colours move by a hundredth of it. At 0 nothing moves and nothing
// counts as arrived, so an enabled fade just waits.
Cvar zone_speed = Cvar_Declare("zone_speed", "0", CVAR_MASK_ARCHIVE);
Cvar zone_enable = Cvar_Declare("zone_enable", "0", CVAR_MASK_ARCHIVE);
Cvar zone_start = Cvar_Declare("zone_start", "1", CVAR_MASK_ARCHIVE);
Cvar zone_end = Cvar_Declare("zone_end", "2048", CVAR_MASK_ARCHIVE);
// The server reads it before the renderer registers it, and reads 0 until then.
Cvar extra_fx = Cvar_Declare("extra_fx", "1", CVAR_MASK_ARCHIVE, 0.0f);
Cvar softshadow = Cvar_Declare("softshadow", "1", CVAR_MASK_ARCHIVE);
Cvar sound_block = Cvar_Declare("sound_block", "1", CVAR_MASK_ARCHIVE);
Cvar mod_zwater = Cvar_Declare("mod_zwater", "0", CVAR_MASK_ARCHIVE);
Cvar gl_geocaustics = Cvar_Declare("gl_geocaustics", "1", CVAR_MASK_ARCHIVE);

// First of 16 texture numbers in a row that R_Startup reserves. The skin of player slot n goes
// into base + n.
int R_SkinTextureBase = 0;
ClientEntity R_WorldEntity;
// Leaf holding the eye. It is cleared at a new map so that no pointer into the old map's leaves
// remains, and R_BeginFrame finds it again.
ModelLeaf* R_ViewLeaf = nullptr;

namespace {

void ZoneUsage(const char* command)
{
    if (strcmp(command, "loadzone") == 0) Console_Printf("loadzone <zone> : load a zone definition file\n");
    else Console_Printf("savezone <zone> : save a zone definition file\n");
}

// A zone name from a command line, a script or a server stays a plain name inside "zones".
bool ZoneNameUsable(const char* name)
{
    // The 64 character limit is what lets SaveZone_f size its path buffer; raise both together.
    if (!COM_IsSafeRelativePath(name) || strlen(name) > 64) return false;
    // Refusing both slashes and the colon keeps the name from choosing another folder or drive.
    return strpbrk(name, "/\\:") == nullptr;
}

// Queues the zone file as console commands ahead of what is already waiting. The settings
// therefore change when the command buffer runs, not before this function returns.
void LoadZone_f()
{
    if (Cmd_ArgumentCount() != 2 || !ZoneNameUsable(Cmd_Argument(1))) {
        ZoneUsage("loadzone");
        return;
    }
    char path[512];
    snprintf(path, sizeof(path), "zones/%s.cfg", Cmd_Argument(1));
    // The mark must be taken before the load, so that it lies below the file's text on the hunk
    // and can be handed on with it.
    const int mark = Hunk_GetLowMark();
    unsigned char* text = COM_LoadFileToHunk(path);
    if (!text) {
        Console_Printf("couldn load zonefile %s\n", path);
        return;
    }
    Console_DevPrintf("execing %s\n", Cmd_Argument(1));
    // A hand-written zone file whose last line has no line end would run it joined to the
    // line queued after it.
    Cbuf_PrependScript(reinterpret_cast<const char*>(text), mark);
}

// Writes the zone settings as lines of console commands, the form LoadZone_f runs again. The
// current values are saved, including those that auto2zone set directly.
void SaveZone_f()
{
    if (Cmd_ArgumentCount() != 2 || !ZoneNameUsable(Cmd_Argument(1))) {
        ZoneUsage("savezone");
        return;
    }
    // Room for any game directory (511 characters) and the longest zone name.
    char path[600];
    // The longest path is 511 + 7 for "/zones/" + 64 + 4 for ".cfg" = 586 characters, which fits.
    // The check still catches a cut path, since writing to a shortened name would hit a different
    // file.
    if (snprintf(path, sizeof(path), "%s/zones/%s.cfg", COM_GameDirectory, Cmd_Argument(1)) >=
        static_cast<int>(sizeof(path))) {
        ZoneUsage("savezone");
        return;
    }
    if (!server_level.active) {
        Console_Printf("No map loaded.\n");
        return;
    }
    Console_Printf("%s--\n", path);
    // Written beside the old file and renamed over it only when complete, so a full disk
    // never leaves a cut-short zone file or reports one as saved.
    ReplaceFile replacement;
    if (!COM_BeginReplaceFile(path, &replacement)) {
        Console_Printf("\nCouldn't save zonefile settings.\n");
        return;
    }
    FILE* file = replacement.stream;
    fprintf(file, "// Zone Def File\n");
    fprintf(file, "zone_fogred\t\t%f\n", zone_fogred.value);
    fprintf(file, "zone_foggreen\t\t%f\n", zone_foggreen.value);
    fprintf(file, "zone_fogblue\t\t%f\n", zone_fogblue.value);
    fprintf(file, "zone_speed\t\t%f\n", zone_speed.value);
    // Written as 1 whatever the present value, because a finished fade leaves it at 0; running the
    // file must start the fade.
    fprintf(file, "zone_enable\t\t1\n");
    fprintf(file, "zone_start\t\t%f\n", zone_start.value);
    fprintf(file, "zone_end\t\t%f\n", zone_end.value);
    // Write errors are not checked line by line above, so success is reported only after this
    // commit accepts the whole file.
    if (!COM_CommitReplaceFile(&replacement)) {
        Console_Printf("\nCouldn't save zonefile settings.\n");
        return;
    }
    Console_Printf("\nSaved zonefile settings.\n");
}

// Prints the settings in the layout of a zone file, except that zone_enable shows its live value:
// 0 here means no fade is running.
void Zone_f()
{
    Console_Printf("// Zone Def \n");
    Console_Printf("zone_fogred\t\t%f\n", zone_fogred.value);
    Console_Printf("zone_foggreen\t\t%f\n", zone_foggreen.value);
    Console_Printf("zone_fogblue\t\t%f\n", zone_fogblue.value);
    Console_Printf("zone_speed\t\t%f\n", zone_speed.value);
    Console_Printf("zone_enable\t\t%f\n", zone_enable.value);
    Console_Printf("zone_start\t\t%f\n", zone_start.value);
    Console_Printf("zone_end\t\t\t%f\n", zone_end.value);
}

// Makes the fog now on screen the zone target, ready for savezone. The numbers are set directly,
// so the text of these settings keeps its old wording.
void AutoToZone_f()
{
    zone_fogred.value = gl_fogred.value;
    zone_foggreen.value = gl_foggreen.value;
    zone_fogblue.value = gl_fogblue.value;
    zone_start.value = gl_fogstart.value;
    zone_end.value = gl_fogend.value;
    Zone_f();
}

// Times 128 full views in one turn around the player, 360 / 128 = 2.8125 degrees apart. It goes
// through R_RenderView, so per-scene steps such as the fog fade advance 128 times as well.
void TimeRefresh_f()
{
    // Before a map there is nothing to draw: say so before the draw buffer changes.
    if (!client_level.worldmodel) Host_Error("R_RenderView: NULL worldmodel");
    // A single-buffered window has no separate front buffer to show the benchmark in.
    const bool front = Platform_FrontBufferDrawable();
    if (front) glDrawBuffer(GL_FRONT);
    // Waits for earlier drawing to finish so it is not counted; the second glFinish makes the time
    // include the drawing itself and not just the queuing of commands.
    glFinish();
    const double start = System_TimeSeconds();
    for (int i = 0; i < 128; ++i) {
        SCR_View.viewangles[1] = static_cast<float>(i) / 128.0f * 360.0f;
        R_RenderView();
    }
    glFinish();
    const double time = System_TimeSeconds() - start;
    Console_Printf("%f seconds (%f fps)\n", time, time > 0 ? 128 / time : 0.0);
    // Normal frames are drawn to the back buffer, so the switch must be undone before GL_FrameEnd.
    if (front) glDrawBuffer(GL_BACK);
    GL_FrameEnd();
}

}  // namespace

// Registers the commands and settings, starts the particle code and reserves the skin textures.
// The particle start-up must come before R_SetPassTextures, which is handed textures that it
// loads.
void R_Startup()
{
    Cmd_AddCommand("timerefresh", TimeRefresh_f);
    Cmd_AddCommand("pointfile", Particle_ReadPointFile_f);
    for (Cvar* cvar : {&r_norefresh, &r_drawviewmodel, &r_shadows, &r_wateralpha, &r_dynamic, &r_drawflares,
                       &r_mirroralpha, &r_novis, &r_speeds, &gl_finish, &gl_clear, &gl_nocolors, &gl_keeptjunctions,
                       &gl_doubleeys, &gl_fogenable, &gl_fogstart, &gl_fogend, &gl_fogred, &gl_fogblue, &gl_foggreen,
                       &centerfade, &sbar_alpha, &sbar_weaponsalpha, &con_alpha, &r_wave, &gl_glows, &r_bobbing,
                       &gl_envmap, &gl_caustics, &gl_nodrawrscript, &gl_fbr, &skybox_spin, &mapshots, &gl_showpolys,
                       &gl_wireframe, &gl_wireonly, &gl_particles, &print_center_to_console, &gl_particle_fire,
                       &gl_particledumb, &r_staticfx, &r_dosky, &watermap, &fpscroak, &gl_cull, &gl_sun_x, &gl_sun_y,
                       &gl_sun_z, &gl_sun, &r_ambient, &r_ambient2, &gl_xrayblast, &gl_emulatesoftwaremode,
                       &gl_smallparticles, &gl_themefolder, &gl_decalfolder, &gl_detail, &gl_fontalt, &gl_dither,
                       &gl_detailscale, &zone_foggreen, &zone_fogblue, &zone_fogred, &zone_speed, &zone_enable,
                       &zone_start, &zone_end})
        Cvar_RegisterVariable(cvar);
    Cmd_AddCommand("loadzone", LoadZone_f);
    Cmd_AddCommand("savezone", SaveZone_f);
    Cmd_AddCommand("zone", Zone_f);
    Cmd_AddCommand("auto2zone", AutoToZone_f);
    for (Cvar* cvar : {&extra_fx, &softshadow, &sound_block, &mod_zwater, &gl_geocaustics})
        Cvar_RegisterVariable(cvar);
    Particle2_Init();
    Particle_Init();
    // The 2D start-up has loaded the shiny texture by now, the particle start-up the rest.
    R_SetPassTextures({shiny_texture, Particle_DetailTexture, Particle_GeoDetailTexture, Particle_GrassModel});
    R_SkinTextureBase = GL_AllocateTextureNumber();
    // The loop starts at 1 because the base above is already the first of the 16. No other texture
    // number may be taken in between, or base + n would no longer belong to slot n.
    for (int i = 1; i < 16; ++i) GL_AllocateTextureNumber();
}

// Drops what points into or was built for the old map. client_level.worldmodel must already be the
// new world; if it is null, the leaf loop is skipped and the rest still runs.
void R_BeginMap()
{
    // The styles are put back before R_BuildAllLightmaps below, so values left over from the old
    // map are not in place while the new lightmaps are built.
    for (int& value : R_LightStyleValues) value = 264;
    R_WorldEntity = {};
    R_WorldEntity.model = client_level.worldmodel;
    if (Model* world = client_level.worldmodel)
        for (int i = 0; i < world->totalleafs; ++i) world->leafs[i].efrags = nullptr;
    R_ViewLeaf = nullptr;
    Particle_ClearAll();
    Particle2_Clear();
    R_DynamicLightPass = 0;
    R_BuildAllLightmaps();
    Hud_Clear();
    // A client of a remote server never sees the server's spawn reset the lava events.
    R_ResetHellEffectCount();
}

// Builds a player's skin in their shirt and trouser colours and uploads it to that slot's own
// texture. It needs the player entity's alias model to be loaded and returns quietly when there is
// none, so it has to be called again once the model or the colours change.
void R_TranslateSkin(int n)
{
    // n is the player's slot; its entity is n + 1 and its texture base + n.
    if (n < 0 || n >= CL_MAX_SCOREBOARD || n >= client_level.maxclients || !client_level.scores) return;
    ClientEntity* e = &client_entities[n + 1];
    Model* model = e->model;
    if (!model || model->type != mod_alias || model->subtype == 2) return;
    const auto* header = static_cast<const AliasHeader*>(Mod_Extradata(model));
    if (!header) return;

    const int colours = client_level.scores[n].colors;
    // The high four bits pick the shirt row and the low four the trouser row, each as the first
    // index of a 16-colour palette row. Colours 0x4D give top 64 and bottom 208.
    const int top = colours & 0xF0, bottom = (colours & 0x0F) << 4;
    uint8_t translate[256];
    for (int i = 0; i < 256; ++i) translate[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 16; ++i) {
        // Entries 16 to 31 become the shirt row and 96 to 111 the trousers; other colours stay as
        // they are. Rows from 128 up are laid out the other way round, so they are read backwards:
        // top 64 maps 16..31 to 64..79, while bottom 208 maps 96..111 to 223..208.
        translate[16 + i] = static_cast<uint8_t>(top < 128 ? top + i : top + 15 - i);
        translate[96 + i] = static_cast<uint8_t>(bottom < 128 ? bottom + i : bottom + 15 - i);
    }

    // An out-of-range skin number falls back to skin 0, so the pixel lookup below stays inside the
    // model's skins.
    int skin = e->skin;
    if (skin < 0 || skin >= header->numskins) {
        Console_Printf("(%d): Invalid player skin #%d\n", n, skin);
        skin = 0;
    }
    // Multiplied in 64 bits, since the two header sizes could overflow an int.
    const int64_t pixels = static_cast<int64_t>(header->skinwidth) * header->skinheight;
    if (pixels & 3) System_Error("R_TranslateSkin: s&3");
    if (pixels == 0) return;
    const uint8_t* source = Alias_SkinPixels(header, skin);

    // A size limit below 1 (its value on a dedicated host, or one set by hand) is no limit.
    const int limit = Math_FloatToInt(gl_max_size.value);
    // The limit can only shrink the 512 by 256 image. A limit of 256 gives 256 by 256, and 128
    // gives 128 by 128.
    const int scaled_width = limit >= 1 && limit < 512 ? limit : 512;
    const int scaled_height = limit >= 1 && limit < 256 ? limit : 256;
    std::vector<uint32_t> image(static_cast<size_t>(scaled_width) * scaled_height);
    // Source columns per output column in 16.16 fixed point. A skin 296 wide going to 512 gives
    // 37888, a little over half a column per step.
    const int64_t step = static_cast<int64_t>(header->skinwidth) * 0x10000 / scaled_width;
    for (int row = 0; row < scaled_height; ++row) {
        // The division comes before the multiplication by the skin width on purpose: it rounds
        // down to a whole source row, so the pointer always lands on the start of one.
        const uint8_t* in = source + static_cast<int64_t>(row) * header->skinheight / scaled_height * header->skinwidth;
        uint32_t* out = image.data() + static_cast<size_t>(row) * scaled_width;
        // Starting half a step in samples the middle of each output pixel. With a step of 37888
        // the last of 512 columns reads source column 295, still inside the 296.
        int64_t frac = step >> 1;
        for (int column = 0; column < scaled_width; ++column, frac += step)
            out[column] = VID_PaletteTable[translate[in[frac >> 16]]];
    }
    GL_UploadSolidImage(R_SkinTextureBase + n, scaled_width, scaled_height,
                        reinterpret_cast<const unsigned char*>(image.data()));
}

// Moves the current fog one step towards the zone target. R_DrawFrameScene calls it for each scene
// and no time enters the sum, so a higher frame rate fades faster.
void R_StepFogZone()
{
    if (zone_enable.value == 0) return;
    const float v = zone_speed.value;
    float colour[3] = {gl_fogred.value, gl_foggreen.value, gl_fogblue.value};
    const float colour_target[3] = {zone_fogred.value, zone_foggreen.value, zone_fogblue.value};
    float distance[2] = {gl_fogstart.value, gl_fogend.value};
    const float distance_target[2] = {zone_start.value, zone_end.value};
    bool arrived = false;
    // An infinite speed (a setting can be typed that large) would leave infinite values, then
    // NaN ones no later speed brings back: each step stays a number, and the infinite step arrives.
    for (int i = 0; i < 3; ++i) {
        // With speed 1, a red of 0.6 heading for 0 becomes 0.59. The window below is five steps
        // wide, so a step cannot jump back and forth across the target for ever.
        colour[i] = Math_FiniteDistance(colour[i] + (colour[i] < colour_target[i] ? v * 0.01f : -v * 0.01f));
        // A colour inside the window is set exactly to its target. The first colour or distance to
        // come within range ends the whole fade, leaving the others where this step put them.
        if (std::fabs(colour[i] - colour_target[i]) < v * 0.05f) {
            colour[i] = colour_target[i];
            arrived = true;
        }
    }
    for (int i = 0; i < 2; ++i) {
        distance[i] = Math_FiniteDistance(distance[i] + (distance[i] < distance_target[i] ? v : -v));
        if (std::fabs(distance[i] - distance_target[i]) < v * 2) arrived = true;
    }
    // Set by name through Cvar_SetFloat, unlike zone_enable below, so the text of the fog settings
    // follows their value.
    Cvar_SetFloat("gl_fogend", distance[1]);
    Cvar_SetFloat("gl_fogstart", distance[0]);
    Cvar_SetFloat("gl_fogred", colour[0]);
    Cvar_SetFloat("gl_foggreen", colour[1]);
    Cvar_SetFloat("gl_fogblue", colour[2]);
    // The text keeps saying "1": only the value marks the fade as over.
    if (arrived) zone_enable.value = 0;
}


// ---- The view and the scene ----

Plane R_Frustum[4];
// The scene's modelview matrix, read back by R_Setup3D once the eye's turn and position are
// applied.
float R_WorldMatrix[16];
float R_SunOffset[3] = {30, 40, 800};

namespace {

double scene_start_time = 0;

// Makes a plane through the eye, so R_ViewOrigin must be current. The normal points into the view
// and may have any length, because dist is scaled along with it.
void SetFrustumPlane(Plane* plane, const float* normal)
{
    for (int i = 0; i < 3; ++i) plane->normal[i] = normal[i];
    plane->type = 5;
    plane->dist = Math_DotProduct(R_ViewOrigin, plane->normal);
    // One bit for each negative part of the normal, which lets a box test choose the right corner
    // without comparing signs again. A normal of (-0.7, 0.7, -0.1) gives 1 + 4 = 5.
    plane->signbits = 0;
    for (int i = 0; i < 3; ++i)
        if (plane->normal[i] < 0) plane->signbits |= static_cast<uint8_t>(1 << i);
}

}  // namespace

// Returns 1 as soon as the box lies wholly behind one side plane. A 0 does not prove the box is
// visible: one near a corner of the view can miss it and still be behind no single plane. There is
// no near or far test.
int R_BoxOutsideFrustum(const float* mins, const float* maxs)
{
    for (const Plane& plane : R_Frustum)
        if (BoxOnPlaneSide(mins, maxs, &plane) == 2) return 1;
    return 0;
}

// Takes over the new view before anything else in the scene uses it. It reads the leaves of
// client_level.worldmodel, so R_RenderView must have checked the world first.
void R_BeginFrame()
{
    R_StepLightStyles();
    Math_CountUp(R_FrameCount);
    for (int i = 0; i < 3; ++i) R_ViewOrigin[i] = SCR_View.vieworg[i];
    Math_AnglesToVectors(SCR_View.viewangles, R_ViewForward, R_ViewRight, R_ViewUp);
    // The old leaf must be saved before the lookup replaces it; comparing the two is how a change
    // of leaf can be noticed.
    R_OldViewLeaf = R_ViewLeaf;
    R_ViewLeaf = Mod_PointInLeaf(R_ViewOrigin, client_level.worldmodel);
    View_SetContentsTint(R_ViewLeaf ? R_ViewLeaf->contents : CONTENTS_EMPTY);
    // The tint of this view's contents, so the frame that enters water is already tinted.
    View_ComputeBlend();
    R_WorldPolygonCount = 0;
    R_AliasPolygonCount = 0;
}

void R_BuildFrustum()
{
    float normals[4][3];
    // At exactly 90 degrees the side planes stand 45 degrees from the view axis, so adding or
    // subtracting two axes gives the normals without any rotation. They come out with length 1.41,
    // not 1.
    if (SCR_View.fov_x == 90) {
        for (int i = 0; i < 3; ++i) {
            normals[0][i] = R_ViewForward[i] + R_ViewRight[i];
            normals[1][i] = R_ViewForward[i] - R_ViewRight[i];
            normals[2][i] = R_ViewForward[i] + R_ViewUp[i];
            normals[3][i] = R_ViewForward[i] - R_ViewUp[i];
        }
    } else {
        // Each normal is the forward axis turned by 90 degrees less half the field of view. At 110
        // degrees that is 35, which leaves the plane itself 55 degrees off the axis.
        Math_RotatePointAroundAxis(normals[0], R_ViewUp, R_ViewForward, -(90 - SCR_View.fov_x / 2));
        Math_RotatePointAroundAxis(normals[1], R_ViewUp, R_ViewForward, 90 - SCR_View.fov_x / 2);
        Math_RotatePointAroundAxis(normals[2], R_ViewRight, R_ViewForward, 90 - SCR_View.fov_y / 2);
        Math_RotatePointAroundAxis(normals[3], R_ViewRight, R_ViewForward, -(90 - SCR_View.fov_y / 2));
    }
    for (int i = 0; i < 4; ++i) SetFrustumPlane(&R_Frustum[i], normals[i]);
}

// Multiplies a perspective onto the current matrix, so the caller selects the projection matrix
// and resets it first. The angle is the full vertical one in degrees.
void R_SetPerspective(float fov_y, float aspect, float near_plane, float far_plane)
{
    // Dividing by 360 halves the angle and turns it into radians in one go. At 90 degrees with the
    // near plane at 4, ymax is 4.
    const double ymax = near_plane * std::tan(fov_y * M_PI / 360.0);
    const double ymin = -ymax;
    // r_aspect is added as a width on the near plane, not as a factor, so it widens the view
    // equally on both sides.
    const double xmin = ymin * aspect - r_aspect.value;
    const double xmax = ymax * aspect + r_aspect.value;
    glFrustum(xmin, xmax, ymin, ymax, near_plane, far_plane);
}

// Turns a rectangle in 2D screen units, measured from the top, into a GL viewport in window
// pixels, measured from the bottom. On a 320 by 200 screen in a 640 by 400 window, x 10 and width
// 300 become pixels 20 to 620, then 19 to 621 after the widening.
void R_ViewportForRect(int x, int y, int width, int height, int window_width, int window_height, int width_2d,
                       int height_2d, int out[4])
{
    // A 2D size that is not set yet counts as the window size, which also avoids dividing by zero
    // below.
    if (width_2d <= 0) width_2d = window_width;
    if (height_2d <= 0) height_2d = window_height;
    int x1 = x * window_width / width_2d;
    int x2 = (x + width) * window_width / width_2d;
    int y2 = (height_2d - y) * window_height / height_2d;
    int y1 = (height_2d - (y + height)) * window_height / height_2d;
    if (x1 > 0) --x1;
    if (x2 < window_width) ++x2;
    if (y1 < 0) --y1;
    if (y2 < window_height) ++y2;
    out[0] = x1;
    out[1] = y1;
    out[2] = x2 - x1;
    out[3] = y2 - y1;
}

// Loads the viewport, projection and modelview for the scene. It leaves the modelview matrix
// selected, which the drawing after it relies on.
void R_Setup3D()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    int window_width = 0, window_height = 0;
    Platform_DrawableSize(&window_width, &window_height);
    int viewport[4];
    R_ViewportForRect(SCR_View.x, SCR_View.y, SCR_View.width, SCR_View.height, window_width, window_height,
                      VID_ConsoleWidth, VID_ConsoleHeight, viewport);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // A view without height gets a square aspect rather than a division by zero.
    const float aspect = SCR_View.height > 0 ? static_cast<float>(SCR_View.width) / SCR_View.height : 1.0f;
    R_SetPerspective(SCR_View.fov_y, aspect, 4, 9900);
    if (R_MirrorInView) {
        R_MirrorProjection();
    } else {
        glCullFace(GL_FRONT);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // These two turns bring the world's axes, x ahead and z up, onto GL's, which looks along -z
    // with y up. The view angles are then undone in the order roll, pitch, yaw, and the eye is
    // moved to the origin last.
    glRotatef(-90, 1, 0, 0);
    glRotatef(90, 0, 0, 1);
    glRotatef(-SCR_View.viewangles[2], 1, 0, 0);
    glRotatef(-SCR_View.viewangles[0], 0, 1, 0);
    glRotatef(-SCR_View.viewangles[1], 0, 0, 1);
    glTranslatef(-SCR_View.vieworg[0], -SCR_View.vieworg[1], -SCR_View.vieworg[2]);
    glGetFloatv(GL_MODELVIEW_MATRIX, R_WorldMatrix);
    if (gl_cull.value != 0) glEnable(GL_CULL_FACE);
    else glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
}

void R_ClearBuffers()
{
    // The exact comparison works because R_RenderView has already clamped the setting to the range
    // 0 to 1, so any larger value arrives here as 1.
    if (r_mirroralpha.value == 1) {
        GLbitfield mask = GL_DEPTH_BUFFER_BIT;
        // Wire-only drawing leaves most pixels untouched, so the last frame would show through
        // unless colour is cleared even with gl_clear off.
        if (gl_clear.value != 0 || gl_wireonly.value != 0) mask |= GL_COLOR_BUFFER_BIT;
        glClear(mask);
        glDepthRange(0, 1);
        glDepthFunc(GL_LEQUAL);
    } else {
        R_MirrorClear();
    }
}

namespace {

// A square facing the viewer at distance x, reaching extent to each side. It assumes the modelview
// holds nothing but the axis turns, so that x points straight ahead.
void Quad(float x, float extent)
{
    glBegin(GL_QUADS);
    glVertex3f(x, extent, extent);
    glVertex3f(x, -extent, extent);
    glVertex3f(x, -extent, -extent);
    glVertex3f(x, extent, -extent);
    glEnd();
}

// The sun glares while it is in sight; with gl_sun 2 the glare also darkens the view, which
// recovers once the sun is hidden.
void SunFlare()
{
    if (gl_sun.value == 0 || client_session.state != CL_STATE_CONNECTED || client_session.demoplayback ||
        deathmatch.value != 0 || coop.value != 0)
        return;
    Model* world = client_level.worldmodel;
    float sun[3];
    for (int i = 0; i < 3; ++i) sun[i] = R_ViewOrigin[i] + R_SunOffset[i];
    TraceResult trace{};
    // Preset to a clear path ending at the sun, so that endpos is meaningful even if the trace
    // meets nothing and leaves the result alone.
    trace.fraction = 1;
    trace.allsolid = 1;
    for (int i = 0; i < 3; ++i) trace.endpos[i] = sun[i];
    SV_RecursiveHullCheck(&world->hulls[0], world->hulls[0].firstclipnode, 0, 1, R_ViewOrigin, sun, &trace);
    const float above[3] = {trace.endpos[0], trace.endpos[1], trace.endpos[2] + 3};
    const bool visible = CL_WorldPointContents(above) == CONTENTS_SKY;
    if (visible) {
        Corona_AddWhite(sun, 1800, 2, 40);
        Corona_AddWhite(sun, 400, 2, 80);
        Corona_AddWhite(sun, 2000, 2, 10);
        // The change is 0.001 per scene, so going from 0 to -0.2 takes about 200 scenes, and the
        // way back as long.
        if (gl_sun.value == 2 && scr_dbrightness.value > -0.2f) scr_dbrightness.value -= 0.001f;
    } else if (gl_sun.value == 2 && scr_dbrightness.value < 0) {
        scr_dbrightness.value += 0.001f;
    }
}

// Draws a glow 4096 units ahead and a red line to it from a point 16 units right of the eye and 8
// below. Nothing is traced, so the glow is not moved to the wall that is hit.
void LaserSight()
{
    float forward[3], right[3], up[3], end[3], start[3];
    Math_AnglesToVectors(client_level.viewangles, forward, right, up);
    for (int i = 0; i < 3; ++i) {
        end[i] = SCR_View.vieworg[i] + forward[i] * 4096;
        start[i] = SCR_View.vieworg[i] + right[i] * 16;
    }
    start[2] -= 8;
    Corona_Add(end, 80, 2, 155, 250, 100, 100);
    glDisable(GL_TEXTURE_2D);
    glColor3f(0.7f, 0, 0);
    glBegin(GL_LINES);
    glVertex3fv(start);
    glVertex3fv(end);
    glEnd();
    // White and texturing are put back because the drawing that follows expects them.
    glColor3f(1, 1, 1);
    glEnable(GL_TEXTURE_2D);
}

// Puts a short-lived light where the player is looking. It runs after R_MarkDynamicLights, so the
// world surfaces near it are marked from the next scene on.
void Flashlight()
{
    float forward[3], end[3], hit[3], normal[3];
    Math_AnglesToVectors(client_level.viewangles, forward, nullptr, nullptr);
    for (int i = 0; i < 3; ++i) end[i] = SCR_View.vieworg[i] + forward[i] * 4096;
    const float fraction = Chase_WorldTrace(SCR_View.vieworg, end, hit, normal);
    DynamicLight* light = CL_NewDynamicLight(client_level.viewentity);
    if (!light) return;
    // Pulled back 5 units from the hit, so that the light stands in front of the wall and not in
    // its surface.
    for (int i = 0; i < 3; ++i) light->origin[i] = hit[i] - forward[i] * 5;
    // The light widens with distance: a wall 1024 units away is a fraction of 0.25 and gives a
    // radius of 200, within a range of 100 to 500.
    light->radius = fraction * 400 + 100;
    // A tenth of a second outlasts the gap to the next scene at usual frame rates, yet the light
    // goes out soon after mod_focus is switched off.
    light->die = static_cast<float>(client_level.time + 0.1);
    light->decay = 200;
}

void CloudPlane()
{
    if (!Particle_CloudTexture) {
        Console_Printf("no cloud tex\n");
        return;
    }
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Depth writes are off so that the clouds do not hide things drawn later; they must be on
    // again afterwards or the next depth clear would do nothing.
    glDepthMask(GL_FALSE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(Particle_CloudTexture));
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    // Height is left out of the scaling, so r_cloudz is in world units while r_cloudscale is half
    // the side of the square.
    glScalef(r_cloudscale.value, r_cloudscale.value, 1);
    const float z = r_cloudz.value;
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex3f(-1, -1, z);
    glTexCoord2f(0, 0);
    glVertex3f(1, -1, z);
    glTexCoord2f(1, 0);
    glVertex3f(1, 1, z);
    glTexCoord2f(1, 1);
    glVertex3f(-1, 1, z);
    glEnd();
    glPopMatrix();
    glDepthMask(GL_TRUE);
}

}  // namespace

namespace {

// How far from the view axis the tint's quads must reach at distance `x` to cover the view:
// 100 units, or more where the frustum is wider (a field of view near 170 degrees, or a
// widened r_aspect, reaches past 100 at the quads' distance).
float TintExtent(float x)
{
    // Reads the projection the scene left behind, so the size also fits a widened or off-centre
    // view.
    GLfloat p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    float extent = 100;
    // A perspective frustum's half-widths at distance x are x (1 + |p8|) / |p0| and x (1 + |p9|) / |p5|.
    for (const auto [scale, offset] : {std::pair{p[0], p[8]}, std::pair{p[5], p[9]}})
        if (std::fabs(scale) > 1e-6f) extent = std::max(extent, x * (1 + std::fabs(offset)) / std::fabs(scale) * 1.01f);
    return std::isfinite(extent) ? extent : 100;
}

}  // namespace

// Lays the view blend and then the brightness change over the finished picture. It sets blend
// factors but does not turn blending on, and it replaces the modelview matrix without saving it.
void R_DrawScreenTint()
{
    if (scr_brightness.value == 1.0f && View_Blend[3] == 0) return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glLoadIdentity();
    glRotatef(-90, 1, 0, 0);
    glRotatef(90, 0, 0, 1);
    // Measured for the farther quad at 11; the one at 10 needs less, so one size covers both.
    const float extent = TintExtent(11);
    if (View_Blend[3] != 0) {
        glColor4fv(View_Blend);
        Quad(10, extent);
    }
    if (scr_brightness.value != 1.0f) {
        // The setting itself is clamped here to 0.2 to 1. A value above 1 becomes 1 and draws
        // nothing.
        if (scr_brightness.value < 0.2f) scr_brightness.value = 0.2f;
        if (scr_brightness.value >= 1) scr_brightness.value = 1;
        if (scr_brightness.value < 1) {
            // With white as the source, each quad multiplies the picture by 2 minus alpha, so a
            // lower value brightens it. At 0.6 the two quads give 1.4 x 1.4 = 1.96 times, and a
            // negative scr_dbrightness raises that further.
            glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
            glColor4f(1, 1, 1, scr_brightness.value + scr_dbrightness.value);
            Quad(10, extent);
            Quad(11, extent);
        }
    }
    glColor4f(1, 1, 1, 1);
    // The usual blend factors are restored for whatever is drawn next.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
}

// Draws one scene from SCR_View. The order matters: the view axes come before the frustum, and the
// matrices and the marking of lights and leaves before the world, with blended things after it.
void R_DrawFrameScene()
{
    if (gl_sun.value != 0) {
        R_SunOffset[0] = gl_sun_x.value;
        R_SunOffset[1] = gl_sun_y.value;
        R_SunOffset[2] = gl_sun_z.value;
    }
    // Stepped before the r_norefresh test, so a fade goes on while drawing is switched off.
    R_StepFogZone();
    if (r_norefresh.value != 0) return;
    if (r_speeds.value != 0) {
        glFinish();
        scene_start_time = System_TimeSeconds();
        R_WorldPolygonCount = 0;
        R_AliasPolygonCount = 0;
    }
    R_BeginFrame();
    R_MarkDynamicLights();
    R_BuildFrustum();
    R_Setup3D();
    R_MarkVisibleLeaves();
    R_DrawWorldModel();
    Terrain_Draw();
    if (mod_lsig.value != 0) LaserSight();
    if (mod_focus.value != 0) Flashlight();
    S_ExtraMix();
    R_PrepareVisibleEntities();
    // Skipped for a mirror's view, which would otherwise move the particles a second time in the
    // same frame.
    if (!R_DrawingMirror) Particle_Update();
    SunFlare();
    if (r_cloudplane.value != 0) CloudPlane();
    const bool in_liquid = client_level.cshifts[CSHIFT_CONTENTS].percent != 0;
    // The water is blended over the first pass, and the second pass is drawn over the water. From
    // the air the order is 1, water, 0; with a contents tint active it is 0, water, 1.
    const int first = in_liquid ? 0 : 1;
    R_DrawEntityPass(first);
    if (gl_particles.value != 0) Particle_Draw(first);
    R_DrawWaterChain();
    Corona_DrawAll();
    R_DrawEntityPass(!first);
    if (gl_particles.value != 0) Particle_Draw(!first);
    Particle2_Frame();
    if (r_speeds.value != 0) {
        glFinish();
        const int ms = static_cast<int>((System_TimeSeconds() - scene_start_time) * 1000);
        Console_Printf("%3i ms  %4i wpoly %4i epoly\n", ms, R_WorldPolygonCount, R_AliasPolygonCount);
    }
    // Fog is set after the scene's own drawing, so a new setting applies to what is drawn from
    // here on, not to the world just drawn.
    glDisable(GL_FOG);
    if (gl_fogenable.value != 0) {
        const float colour[4] = {gl_fogred.value, gl_foggreen.value, gl_fogblue.value, 1};
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogfv(GL_FOG_COLOR, colour);
        glFogf(GL_FOG_START, gl_fogstart.value);
        glFogf(GL_FOG_END, gl_fogend.value);
        glEnable(GL_FOG);
    }
}

// Entry point for a 3D view. It stops with an error without a usable world, so callers must have a
// map loaded.
void R_RenderView()
{
    Model* world = client_level.worldmodel;
    // A brush file of the wrong version is marked, not loaded: it is no world to draw.
    if (!world || world->numvertexes < 0 || !world->nodes) Host_Error("R_RenderView: NULL worldmodel");
    // Clamped first because R_ClearBuffers compares the setting with exactly 1.
    if (r_mirroralpha.value >= 1) r_mirroralpha.value = 1;
    else if (r_mirroralpha.value <= 0) r_mirroralpha.value = 0;
    // Both mirror flags are reset for each view, before the scene can ask for mirrors again;
    // leftovers would make R_Setup3D use the mirror projection.
    R_MirrorInView = false;
    R_DrawingMirror = false;
    if (gl_finish.value != 0) glFinish();
    R_ClearBuffers();
    // The player's own body, seen from inside.
    if (firstperson.value != 0 && !client_level.intermission &&
        client_num_visible_entities < CL_MAX_VISIBLE_ENTITIES && client_level.viewentity > 0 &&
        client_level.viewentity < CL_MAX_ENTITIES)
        client_visible_entities[client_num_visible_entities++] = &client_entities[client_level.viewentity];
    // The body is added to the visible list before this call because the scene draws its entities
    // from that list.
    R_DrawFrameScene();
    // Without the scene nothing of the 3D view is set up: the held model and the tint would
    // land wherever the last 2D drawing left the projection.
    if (r_norefresh.value != 0) return;
    // The mirrors come after the main scene. The held model then goes over both, and the tint last
    // so that it covers the whole picture.
    if (R_MirrorInView) R_DrawMirrors();
    R_DrawHeldModel();
    R_DrawScreenTint();
}
