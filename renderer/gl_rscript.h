#pragma once
// Texture and model scripts: "scripts/textures.txt" gives a texture name a chain of drawing
// stages, "scripts/models.txt" gives a model name effect switches, a corona, glow and flags.
struct Model;
struct ModelSurface;
struct Picture;

constexpr int MAX_SCRIPTS = 512;        // slot 0 stands for no script
constexpr int MAX_SCRIPT_FRAMES = 20;
constexpr int MAX_SCRIPT_STAGES = 16;   // a longer chain is cut there
constexpr int SCRIPT_NAME_SIZE = 56;
constexpr int SCRIPT_STAGE_NAME_SIZE = 60;
constexpr int SCRIPT_GRASS_NAME_SIZE = 255;
constexpr int SCRIPT_DETAIL_NAME_SIZE = 256;

struct TextureScript {
    char name[SCRIPT_NAME_SIZE];
    char map_name[SCRIPT_NAME_SIZE];
    int main_texture;
    float texture_scale;
    int map_flag, turbulence_flag, scroll_flag, vertex_wave_flag, animation_flag;
    int grass_flag, grass2_flag;
    char grass_model_name[SCRIPT_GRASS_NAME_SIZE];
    char grass2_model_name[SCRIPT_GRASS_NAME_SIZE];
    float grass_density, grass2_density;
    Model* grass_model;
    Model* grass2_model;
    int detail_flag;
    char detail_name[SCRIPT_DETAIL_NAME_SIZE];
    int detail_texture;
    float detail_scale;
    int steam_flag;
    int steam_count;
    float steam_value;
    int caustics_flag;
    int light_flag, rain_flag, snow_flag, teleport_effect_flag, fullbright_flag, liquid_flag, sky_flag,
        teleport_flag;
    int nodraw_flag;
    float turbulence_frequency, turbulence_divisor;
    float vertex_wave_amplitude;
    float scroll_s, scroll_t;
    float alpha;
    int blend_value;
    int envmap_flag;
    float frame_time;
    int frame_count;
    char frame_names[MAX_SCRIPT_FRAMES][SCRIPT_NAME_SIZE];
    int frame_textures[MAX_SCRIPT_FRAMES];
    int current_frame;
    double frame_switch_time;
    int stage_slot;
    char stage_name[SCRIPT_STAGE_NAME_SIZE];
};

// The switches a model script sets, in the order the model-script block of a Model takes them
// after its two leading words (see MScriptWord in models/model.h).
enum ModelScriptSwitch {
    MSS_FIRE2, MSS_FIRELAMP, MSS_BLUEFIRE2, MSS_BLUEFIRE, MSS_DOWFIRE, MSS_ENGINEFIRE2, MSS_BIGFIRE,
    MSS_FOGMAKER, MSS_FOGMAKERLITE, MSS_WATERFALL, MSS_SPARKSHOWER, MSS_ALIENBLOOD, MSS_BOLTFX, MSS_SUN,
    MSS_LASER, MSS_SPIKE, MSS_LUX, MSS_GIB, MSS_GRASS, MSS_GRASS2, MSS_LUX2, MSS_LASERBEAM, MSS_FOOTSOUND,
    MSS_LIGHT, MSS_VORE, MSS_WALLSMOKE, MSS_FLIES1, MSS_COUNT
};

struct ModelScript {
    char name[SCRIPT_NAME_SIZE];
    Model* model;  // the model most recently given to the script
    int corona_flag;
    int switches[MSS_COUNT];
    int glow_flag;
    int effects_flag;
    float effects_bits, effects2_bits, effect_type;
    int model_flags;
    int fullbright;
    float glow_color[3];
    int glow_radius;
    int noshadow;
    int corona_size;
};

extern TextureScript texture_scripts[MAX_SCRIPTS];
extern ModelScript model_scripts[MAX_SCRIPTS];

// Reads "scripts/textures.txt" (under the game's own folder first); once, at start-up.
void RScript_Load();
// The texture-script slot named so (case ignored), prepared for use; 0 when none.
int RScript_Find(const char* name);
// Loads the slot's images and models, and finds its next stage.
void RScript_Prepare(int slot);
// Texture number of the slot's current animation frame.
int RScript_CurrentFrame(int slot);
// Draws a picture through the stages of a slot.
void RScript_DrawPicture(int x, int y, Picture* picture, int slot);
// Draws a world surface through the stages of its texture's script (multitexture only).
void RScript_DrawSurface(ModelSurface* surface);
// One display-polygon vertex (x, y, z, s, t, ls, lt) of a surface through a stage at real time r:
// the unit-0 coordinates and the position drawn.
struct ScriptVertex {
    float s, t;
    float position[3];
};
ScriptVertex RScript_SurfaceVertex(const TextureScript& stage, const float vertex[7], double r);

// Reads "scripts/models.txt"; once, at start-up, after the texture scripts.
void MScript_Load();
// Copies the model script of that name into the model; the slot, or 0 when there is none.
int MScript_ApplyByName(const char* name, Model* model);
void MScript_Apply(int slot, Model* model);

// Empties both tables (tests; the engine reads the files once per run).
void RScript_Clear();
// Parses script text as the loaders do, `file` naming it in warnings.
void RScript_ParseText(const char* text, int length, const char* file);
void MScript_ParseText(const char* text, int length, const char* file);
