#pragma once
// Renderer start-up and the view.
#include "core/cvar.h"
// The "notexture" texture and the texture folders belong to the loaders.
#include "models/model.h"

// The view of the last rendered frame: origin and forward, right and up vectors.
extern float R_ViewOrigin[3];
extern float R_ViewForward[3];
extern float R_ViewRight[3];
extern float R_ViewUp[3];

// Hands the loaders the renderer's scripts, sky, surface cutting and pictures; registered on
// every start, a dedicated server's too, since the loaders call them there as well.
void R_RegisterModelHooks();
void R_Startup();
// Whether sounds behind walls are heard as from twice their distance (read by the sound core).
extern Cvar sound_block;

struct ClientEntity;

// Resets the renderer's per-map state once the client has read a new level.
void R_BeginMap();
// Rebuilds the colour-translated skin of player slot 0..15 (entity slot + 1).
void R_TranslateSkin(int player);

// Level of the extra effects (temporary entities, the server's local effects, model effects).
extern Cvar extra_fx;

// The renderer's variables (registered by R_Startup in this order).
extern Cvar r_norefresh;
extern Cvar r_drawviewmodel;
extern Cvar r_shadows;
extern Cvar r_wateralpha;
extern Cvar r_dynamic;
extern Cvar r_drawflares;
extern Cvar r_mirroralpha;
extern Cvar r_novis;
extern Cvar r_speeds;
extern Cvar gl_finish;
extern Cvar gl_clear;
extern Cvar gl_nocolors;
extern Cvar gl_keeptjunctions;
extern Cvar gl_doubleeys;
extern Cvar gl_fogenable;
extern Cvar gl_fogstart;
extern Cvar gl_fogend;
extern Cvar gl_fogred;
extern Cvar gl_fogblue;
extern Cvar gl_foggreen;
extern Cvar centerfade;
extern Cvar sbar_alpha;
extern Cvar sbar_weaponsalpha;
extern Cvar con_alpha;
extern Cvar r_wave;
extern Cvar gl_glows;
extern Cvar r_bobbing;
extern Cvar gl_envmap;
extern Cvar gl_caustics;
extern Cvar gl_nodrawrscript;
extern Cvar gl_fbr;
extern Cvar skybox_spin;
extern Cvar mapshots;
extern Cvar gl_showpolys;
extern Cvar gl_wireframe;
extern Cvar gl_wireonly;
extern Cvar gl_particles;
extern Cvar print_center_to_console;
extern Cvar gl_particle_fire;
extern Cvar gl_particledumb;
extern Cvar r_staticfx;
extern Cvar r_dosky;
extern Cvar watermap;
extern Cvar fpscroak;
extern Cvar gl_cull;
extern Cvar gl_sun_x;
extern Cvar gl_sun_y;
extern Cvar gl_sun_z;
extern Cvar gl_sun;
extern Cvar r_ambient;
extern Cvar r_ambient2;
extern Cvar gl_xrayblast;
extern Cvar gl_emulatesoftwaremode;
extern Cvar gl_smallparticles;
extern Cvar gl_detail;
extern Cvar gl_fontalt;
extern Cvar gl_dither;
extern Cvar gl_detailscale;
extern Cvar zone_foggreen;
extern Cvar zone_fogblue;
extern Cvar zone_fogred;
extern Cvar zone_speed;
extern Cvar zone_enable;
extern Cvar zone_start;
extern Cvar zone_end;
extern Cvar softshadow;
extern Cvar sound_block;
extern Cvar mod_zwater;
extern Cvar gl_geocaustics;

// Texture number of player 1's skin; player n uses base + n - 1.
extern int R_SkinTextureBase;
// The current entity while the world is drawn.
extern ClientEntity R_WorldEntity;
struct ModelLeaf;
// The leaf the last view was in (none after a new map).
extern ModelLeaf* R_ViewLeaf;

// One step of the fog-zone fade; the scene calls it before anything is drawn.
void R_StepFogZone();
// One 3D view of the client's world.
void R_RenderView();

// The scene: one view's world, entities, liquids, particles and fog (again for each mirror).
void R_DrawFrameScene();
// Frame set-up steps of the scene.
void R_BeginFrame();
void R_BuildFrustum();
void R_Setup3D();
void R_SetPerspective(float fov_y, float aspect, float near_plane, float far_plane);
void R_ClearBuffers();
// The colour tint and the brightness over the view.
void R_DrawScreenTint();
// 1 when the box lies wholly behind one of the four frustum planes, else 0.
int R_BoxOutsideFrustum(const float* mins, const float* maxs);
// The viewport of a view rectangle in 2D units on a window: x, y (from the bottom), width, height.
void R_ViewportForRect(int x, int y, int width, int height, int window_width, int window_height, int width_2d,
                       int height_2d, int out[4]);

// The four frustum planes of the view (left, right, bottom, top).
extern Plane R_Frustum[4];
// The model-view matrix of the world, saved by the 3D set-up.
extern float R_WorldMatrix[16];
// Where the sun sits relative to the view (gl_sun_x/y/z while gl_sun is on).
extern float R_SunOffset[3];
