/*
 * Turns the two script texts into fixed tables of texture and model records, then resolves and
 * applies those records on demand. Both texts go through one block reader, which cuts them into
 * tokens and hands each word inside braces to the keyword parser of its table. A texture record
 * gets its stage link, textures and grass models only when a find prepares it, and its current
 * frame is picked from the host clock; a model record is copied into the model that asks for it by
 * name. Reading a text adds to what the tables hold, so they are cleared before a fresh read. Slot
 * 0 stands for "no script" throughout.
 */
#include "renderer/gl_rscript.h"

#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "models/model.h"
#include "models/texman.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

// Blocks fill the slots from 1 up in the order of the text. When two blocks share a name, the
// lookups find the lower slot, so the first one wins.
TextureScript texture_scripts[MAX_SCRIPTS];
ModelScript model_scripts[MAX_SCRIPTS];

namespace {

constexpr size_t MAX_TOKEN = 1023;

// Whitespace-separated tokens of a script file.
class Tokens {
public:
    Tokens(const char* text, int length) : text_(text), end_(text + (length > 0 ? length : 0)) {}
    bool next(std::string& token)
    {
        while (text_ < end_ && IsBlank(*text_)) text_++;
        if (text_ >= end_) return false;
        token.clear();
        while (text_ < end_ && !IsBlank(*text_)) {
            // Characters past the limit are dropped but still consumed; otherwise the tail of an
            // overlong word would come back as the next token.
            if (token.size() < MAX_TOKEN) token.push_back(*text_);
            text_++;
        }
        return true;
    }
    // A keyword's argument: empty at the end of the file.
    std::string word()
    {
        // Takes the next token whatever it is, a brace included, so a keyword must be followed by
        // its full number of arguments or the words after it shift.
        std::string token;
        if (!next(token)) token.clear();
        return token;
    }
    float number() { return COM_ParseFloat(word().c_str()); }

private:
    // A line end is a blank like any other: the scripts have no line structure, and a whole block
    // may stand on one line.
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
    const char* text_;
    const char* end_;
};

// Copies a name into its field, cut to fit with a warning naming the script.
void CopyName(char* field, size_t size, const std::string& value, const char* script, const char* file)
{
    // The size counts the terminating zero, so a 64-byte field holds 63 characters and a value of
    // exactly 64 is already cut.
    if (value.size() >= size)
        Console_Printf("Warning: %s: a name in script '%s' is longer than %d characters and was cut\n", file,
                       script, static_cast<int>(size - 1));
    const size_t length = value.size() < size ? value.size() : size - 1;
    std::memcpy(field, value.data(), length);
    field[length] = 0;
}

bool Is(const std::string& token, const char* keyword) { return strcasecmp(token.c_str(), keyword) == 0; }

// Sets the fields whose neutral value is not zero. It runs at the opening brace, before any
// keyword, so the block's own "set" lines override it; the other fields rely on the cleared table.
void StartTextureBlock(TextureScript& script)
{
    script.alpha = 1;
    script.texture_scale = 1;
    script.frame_time = 1;
}

// Handles one keyword and reads exactly its arguments from the stream. An unknown word is skipped
// without a message and takes no arguments, so whatever follows it is tried as a keyword in turn.
void ParseTextureKeyword(TextureScript& s, const std::string& key, Tokens& in, const char* file)
{
    if (Is(key, "turb")) {
        s.turbulence_flag = 1;
        s.turbulence_frequency = in.number();
        s.turbulence_divisor = in.number();
    } else if (Is(key, "turbvert")) {
        s.vertex_wave_flag = 1;
        s.vertex_wave_amplitude = in.number();
        // The keyword carries four numbers but only the first is kept. The other three still have
        // to be read, or they would be taken for keywords.
        in.number();
        in.number();
        in.number();
    } else if (Is(key, "grass")) {
        s.grass_flag = 1;
        CopyName(s.grass_model_name, sizeof(s.grass_model_name), in.word(), s.name, file);
        s.grass_density = in.number();
    } else if (Is(key, "grass2")) {
        s.grass2_flag = 1;
        CopyName(s.grass2_model_name, sizeof(s.grass2_model_name), in.word(), s.name, file);
        s.grass2_density = in.number();
    } else if (Is(key, "water")) {
        s.caustics_flag = 1;
    } else if (Is(key, "detail")) {
        s.detail_flag = 1;
        CopyName(s.detail_name, sizeof(s.detail_name), in.word(), s.name, file);
        s.detail_scale = in.number();
    } else if (Is(key, "smokefire")) {
        s.steam_flag = 1;
        s.steam_count = Math_FloatToInt(in.number());
        s.steam_value = in.number();
    } else if (Is(key, "scroll")) {
        s.scroll_flag = 1;
        s.scroll_s = in.number();
        s.scroll_t = in.number();
    } else if (Is(key, "stage")) {
        CopyName(s.stage_name, sizeof(s.stage_name), in.word(), s.name, file);
    } else if (Is(key, "map")) {
        s.map_flag = 1;
        CopyName(s.map_name, sizeof(s.map_name), in.word(), s.name, file);
    } else if (Is(key, "anim")) {
        s.animation_flag = 1;
        const float n = in.number();
        // Names are read while their index is below n (2.5 reads three), into 20 entries at most.
        for (int i = 0; i < MAX_SCRIPT_FRAMES && i < n; i++)
            CopyName(s.frame_names[i], sizeof(s.frame_names[i]), in.word(), s.name, file);
        int count = Math_FloatToInt(n);
        if (count < 0 || count > MAX_SCRIPT_FRAMES) {
            // With "anim 25" the loop above reads 20 names and the count drops from 25 to 20, so
            // the count never exceeds the entries of frame_names. A negative count becomes 0,
            // which means no animation.
            const int kept = count < 0 ? 0 : MAX_SCRIPT_FRAMES;
            Console_Printf("Warning: %s: script '%s' asks for %d animation frames, %d kept\n", file, s.name, count,
                           kept);
            count = kept;
        }
        s.frame_count = count;
    } else if (Is(key, "set")) {
        // Both arguments are read before the name is compared, so an unknown setting still uses up
        // its value.
        const std::string what = in.word();
        const float value = in.number();
        if (Is(what, "alpha")) s.alpha = value;
        else if (Is(what, "blendfunc")) s.blend_value = Math_FloatToInt(value);
        else if (Is(what, "texscale")) s.texture_scale = value;
        else if (Is(what, "envmap")) s.envmap_flag = Math_FloatToInt(value);
        else if (Is(what, "animtime")) s.frame_time = value;
    } else if (Is(key, "nodraw")) {
        s.nodraw_flag = 1;
    } else if (Is(key, "fullbrights")) {
        s.fullbright_flag = 1;
    } else if (Is(key, "istele")) {
        s.teleport_flag = 1;
    } else if (Is(key, "issky")) {
        s.sky_flag = 1;
    } else if (Is(key, "islava") || Is(key, "iswater")) {
        s.liquid_flag = 1;
    } else if (Is(key, "fsnow")) {
        s.snow_flag = 1;
    } else if (Is(key, "frain")) {
        s.rain_flag = 1;
    } else if (Is(key, "flight")) {
        s.light_flag = 1;
    } else if (Is(key, "ftele")) {
        s.teleport_effect_flag = 1;
    }
}

struct SwitchWord {
    const char* keyword;
    ModelScriptSwitch which;
};
// Several keywords may share one switch, as use_FIRE2 and use_MISSILE do. These words take no
// arguments.
constexpr SwitchWord switch_words[] = {
    {"use_FIRE2", MSS_FIRE2}, {"use_MISSILE", MSS_FIRE2}, {"use_FIRELAMP", MSS_FIRELAMP},
    {"use_BLUEFIRE2", MSS_BLUEFIRE2}, {"use_BLUEFIRE", MSS_BLUEFIRE}, {"use_DOWFIRE", MSS_DOWFIRE},
    {"use_ENGINEFIRE2", MSS_ENGINEFIRE2}, {"use_BIGFIRE", MSS_BIGFIRE}, {"use_FOGMAKER", MSS_FOGMAKER},
    {"use_FOGMAKERLITE", MSS_FOGMAKERLITE}, {"use_WATERFALL", MSS_WATERFALL},
    {"use_SPARKSHOWER", MSS_SPARKSHOWER}, {"use_ALIENBLOOD", MSS_ALIENBLOOD}, {"use_BOLTFX", MSS_BOLTFX},
    {"use_SUN", MSS_SUN}, {"use_LASER", MSS_LASER}, {"use_SPIKE", MSS_SPIKE}, {"use_LUX", MSS_LUX},
    {"use_WALLSMOKE", MSS_WALLSMOKE}, {"use_LASERBEAM", MSS_LASERBEAM}, {"use_LUX2", MSS_LUX2},
    {"use_LIGHT", MSS_LIGHT}, {"use_VORE", MSS_VORE}, {"use_FOOTSOUND", MSS_FOOTSOUND},
    {"use_GRASS", MSS_GRASS}, {"use_GRASS2", MSS_GRASS2}, {"use_FLIES1", MSS_FLIES1}, {"use_GIB", MSS_GIB},
};

// Model-block word of each switch (the footstep switch is read but reaches no word).
int BlockWord(int which)
{
    // Indexed by ModelScriptSwitch, so the order here must follow that enumeration. -1 marks a
    // switch that is not copied. An entry left off the end would become 0, which MScript_Apply
    // accepts as a real word, so a new switch needs its line here as well as in switch_words.
    static const int words[MSS_COUNT] = {
        MSW_FIRE2, MSW_FIRELAMP, MSW_BLUEFIRE2, MSW_BLUEFIRE, MSW_DOWFIRE, MSW_ENGINEFIRE2, MSW_BIGFIRE,
        MSW_FOGMAKER, MSW_FOGMAKERLITE, MSW_WATERFALL, MSW_SPARKSHOWER, MSW_ALIENBLOOD, MSW_BOLTFX, MSW_SUN,
        MSW_LASER, MSW_SPIKE, MSW_LUX, MSW_GIB, MSW_GRASS, MSW_GRASS2, MSW_LUX2, MSW_LASERBEAM, -1,
        MSW_LIGHT, MSW_VORE, MSW_WALLSMOKE, MSW_FLIES1};
    return words[which];
}

void ParseModelKeyword(ModelScript& s, const std::string& key, Tokens& in)
{
    for (const SwitchWord& w : switch_words) {
        if (Is(key, w.keyword)) {
            s.switches[w.which] = 1;
            return;
        }
    }
    if (Is(key, "corona")) {
        s.corona_flag = 1;
        s.corona_size = Math_FloatToInt(in.number());
    } else if (Is(key, "fullbright")) {
        s.fullbright = 1;
    } else if (Is(key, "noshadown")) {
        s.noshadow = 1;
    } else if (Is(key, "glow")) {
        s.glow_flag = 1;
        for (float& c : s.glow_color) c = in.number();
        s.glow_radius = Math_FloatToInt(in.number());
    } else if (Is(key, "effects")) {
        s.effects_flag = 1;
        // Separate declarators are evaluated from left to right, which keeps a, b and c in text
        // order. As arguments of a single call their order would not be fixed.
        const float a = in.number(), b = in.number(), c = in.number();
        // Bits are merged through integers because the fields are floats. Several "effects" lines
        // add up, so 4 and then 8 gives 12, while effect_type keeps only the last value.
        s.effects_bits = static_cast<float>(Math_FloatToInt(s.effects_bits) | Math_FloatToInt(a));
        s.effects2_bits = static_cast<float>(Math_FloatToInt(s.effects2_bits) | Math_FloatToInt(b));
        s.effect_type = c;
    } else if (Is(key, "flags")) {
        s.effects_flag = 1;
        s.model_flags |= Math_FloatToInt(in.number());
    }
}

// The block reader both files share: names outside blocks, keywords inside, one slot a block.
template <typename Record, typename Start, typename Keyword>
void ParseBlocks(Record* table, const char* text, int length, const char* file, bool echo, Start start,
                 Keyword keyword)
{
    Tokens in(text, length);
    std::string token;
    // Every call starts at slot 1 again, so a second text goes over the slots of the first instead
    // of following them.
    int slot = 1;
    bool inside = false;
    while (in.next(token)) {
        if (echo) Console_Printf("script for %s\n", token.c_str());
        if (!inside) {
            // The brace must stand alone between blanks: "name{" is a single token and opens
            // nothing.
            if (token == "{") {
                // Checked when a block opens, so a text that exactly fills the table gives no
                // warning. Once slot reaches MAX_SCRIPTS, further names are passed over below and
                // the next brace ends the reading.
                if (slot >= MAX_SCRIPTS) {
                    Console_Printf("Warning: %s holds more than %d scripts; the rest are not read\n", file,
                                   MAX_SCRIPTS - 1);
                    return;
                }
                inside = true;
                start(table[slot]);
            } else if (slot < MAX_SCRIPTS) {
                // The slot moves on only at a closing brace, so of several names before a block
                // the last one stays.
                CopyName(table[slot].name, sizeof(table[slot].name), token, token.c_str(), file);
            }
        } else if (token == "}") {
            // Blocks do not nest. An opening brace inside a block goes to the keyword parser as an
            // unknown word, and the first closing brace ends the block.
            inside = false;
            slot++;
        } else {
            keyword(table[slot], token, in);
        }
    }
}

// Reads "<game>/scripts/<file>", else "scripts/<file>"; false when both are missing.
bool ReadScriptFile(const char* file, std::vector<char>& bytes, std::string& first_path)
{
    // Filled in before any file is opened, so the caller can name the path even when reading
    // fails.
    first_path = std::string(COM_GameName) + "/scripts/" + file;
    const std::string second = std::string("scripts/") + file;
    FILE* stream = nullptr;
    int length = COM_OpenFileStream(first_path.c_str(), &stream);
    if (length < 0 || !stream) length = COM_OpenFileStream(second.c_str(), &stream);
    if (length < 0 || !stream) return false;
    bytes.resize(static_cast<size_t>(length));
    const size_t got = length > 0 ? std::fread(bytes.data(), 1, bytes.size(), stream) : 0;
    // Shrinks the buffer to what was really read, so a short read leaves no zero bytes to be
    // parsed as text. An empty file still counts as found.
    bytes.resize(got);
    std::fclose(stream);
    return true;
}

// Slots already prepared by the current RScript_Find, in chain order: a stage that comes back
// to one of them, or a chain past its longest, is cut there.
std::vector<int> chain_in_progress;

// Ends the chain when the outermost find or preparation ends, also when a model a stage loads
// raises an error: a chain left behind would be taken as the start of every later one, and
// from then on every script's stages would be cut.
class ChainScope {
public:
    // Whoever finds the chain empty owns it, so the scope must be created before its slot is
    // pushed. Nested finds and preparations see a filled chain and leave it alone.
    ChainScope() : outermost_(chain_in_progress.empty()) {}
    ~ChainScope()
    {
        if (outermost_) chain_in_progress.clear();
    }
    ChainScope(const ChainScope&) = delete;
    ChainScope& operator=(const ChainScope&) = delete;

private:
    bool outermost_;
};

int FindSlot(const char* name)
{
    // An empty name matches the unnamed slot 0 at once and so gives "none"; this is how a script
    // without a stage ends its chain.
    for (int slot = 0; slot < MAX_SCRIPTS; slot++)
        if (strcasecmp(texture_scripts[slot].name, name) == 0) return slot;
    return 0;
}

int FindAndPrepare(const char* name)
{
    // Preparation runs on each successful find, not just the first.
    const int slot = FindSlot(name);
    if (slot) RScript_Prepare(slot);
    return slot;
}

}  // namespace

void RScript_Clear()
{
    // Only forgets texture numbers and model pointers; nothing is released. The clearing matters
    // before a reread, since opening a texture block resets just three fields and opening a model
    // block resets none.
    std::memset(texture_scripts, 0, sizeof(texture_scripts));
    std::memset(model_scripts, 0, sizeof(model_scripts));
    chain_in_progress.clear();
}

void RScript_ParseText(const char* text, int length, const char* file)
{
    ParseBlocks(texture_scripts, text, length, file, true, StartTextureBlock,
                [file](TextureScript& s, const std::string& key, Tokens& in) { ParseTextureKeyword(s, key, in, file); });
}

void MScript_ParseText(const char* text, int length, const char* file)
{
    ParseBlocks(model_scripts, text, length, file, false, [](ModelScript&) {},
                [](ModelScript& s, const std::string& key, Tokens& in) { ParseModelKeyword(s, key, in); });
}

void RScript_Load()
{
    std::vector<char> bytes;
    std::string first;
    // On failure the table stays as it was.
    if (!ReadScriptFile("textures.txt", bytes, first)) {
        Console_Printf(" &f9000 *Failed to load Rscript &r\n");
        return;
    }
    Console_Printf(" *Loaded Rscript\n");
    RScript_ParseText(bytes.data(), static_cast<int>(bytes.size()), "scripts/textures.txt");
}

void MScript_Load()
{
    std::vector<char> bytes;
    std::string first;
    if (!ReadScriptFile("models.txt", bytes, first)) {
        Console_Printf(" &f9000 *Failed to load mscript '%s'&r\n", first.c_str());
        return;
    }
    Console_Printf(" *Loaded mscript\n");
    MScript_ParseText(bytes.data(), static_cast<int>(bytes.size()), "scripts/models.txt");
}

int RScript_Find(const char* name)
{
    if (!name) return 0;
    // A find from outside starts a chain of its own; one from a preparation goes on with it.
    ChainScope chain;
    return FindAndPrepare(name);
}

void RScript_Prepare(int slot)
{
    if (slot <= 0 || slot >= MAX_SCRIPTS) return;
    TextureScript& s = texture_scripts[slot];
    if (!s.name[0]) return;
    ChainScope chain;
    // Pushed before the stage is looked up, so a script naming itself as its stage is caught as a
    // repeat.
    chain_in_progress.push_back(slot);

    const int next = FindSlot(s.stage_name);
    bool repeat = false;
    for (int seen : chain_in_progress) repeat = repeat || seen == next;
    // For A to B to A, the chain holds A and B when B finds A again, so B's link is set to 0 and A
    // still leads to B. A long chain is cut at the record that brings it to MAX_SCRIPT_STAGES
    // entries.
    if (next && (repeat || chain_in_progress.size() >= static_cast<size_t>(MAX_SCRIPT_STAGES))) {
        Console_Printf("Warning: the stages of script '%s' %s; the chain is cut after '%s'\n",
                       texture_scripts[chain_in_progress.front()].name,
                       repeat ? "come back to an earlier stage" : "run past 16", s.name);
        s.stage_slot = 0;
    } else {
        s.stage_slot = next;
        if (next) RScript_Prepare(next);
    }

    // Without a "map" line the script's own name is the picture to load. The copy takes a full
    // map_name of bytes, so the name field must not be smaller than map_name.
    if (!s.map_name[0]) std::memcpy(s.map_name, s.name, sizeof(s.map_name));
    for (int i = 0; i < s.frame_count && i < MAX_SCRIPT_FRAMES; i++)
        s.frame_textures[i] = GL_LoadExternalTexture(s.frame_names[i], 0, 1);
    s.main_texture = GL_LoadExternalTexture(s.map_name, 0, 1);
    if (s.grass_flag) {
        s.grass_model = Mod_FindAndLoad(s.grass_model_name, 0);
        // A model that cannot be had switches the effect off, so code that sees the flag set after
        // preparation can rely on the pointer. The flag stays off until the script is read again.
        if (!s.grass_model) s.grass_flag = 0;
    }
    if (s.grass2_flag) {
        s.grass2_model = Mod_FindAndLoad(s.grass2_model_name, 0);
        if (!s.grass2_model) s.grass2_flag = 0;
    }
    if (s.detail_flag) {
        s.detail_texture = GL_LoadExternalTexture(s.detail_name, 0, 1);
        if (!s.detail_texture) s.detail_flag = 0;
    }
}

int RScript_CurrentFrame(int slot)
{
    if (slot <= 0 || slot >= MAX_SCRIPTS) return 0;
    TextureScript& s = texture_scripts[slot];
    // Without frames or a frame time there is no animation to run.
    if (s.frame_count <= 0) return s.main_texture;
    // Written as a negated test so that a frame time that is not a number also stops on the first
    // frame.
    if (!(s.frame_time > 0)) return s.frame_textures[0];
    // The clock has gone back behind the last switch, so counting starts again from zero;
    // otherwise the animation would stand still until the clock caught up.
    if (Host_Time < s.frame_switch_time) s.frame_switch_time = 0;
    const double d = Host_Time - s.frame_switch_time;
    if (d > s.frame_time) {
        // Every elapsed frame time at once, and the switch time moves past all of them: a slot
        // not drawn for hours would otherwise count the same hours again at every refresh.
        const double advanced = std::floor(s.current_frame + d / s.frame_time);
        const double frame = std::fmod(advanced, static_cast<double>(s.frame_count));
        // Converting an infinite or undefined result to int is not defined in C++, so such a
        // result falls back to frame 0.
        s.current_frame = std::isfinite(frame) ? static_cast<int>(frame) : 0;
        s.frame_switch_time += std::floor(d / s.frame_time) * s.frame_time;
        if (!(s.frame_switch_time <= Host_Time)) s.frame_switch_time = Host_Time;
    }
    // The saved frame may lie beyond the current count, for instance after a script with fewer
    // frames took over the slot.
    if (s.current_frame < 0 || s.current_frame >= s.frame_count) s.current_frame = 0;
    return s.frame_textures[s.current_frame];
}

int MScript_ApplyByName(const char* name, Model* model)
{
    if (!name) return 0;
    for (int slot = 0; slot < MAX_SCRIPTS; slot++) {
        if (strcasecmp(model_scripts[slot].name, name) != 0) continue;
        Console_Printf("Finishing mscript for %s\n", model_scripts[slot].name);
        MScript_Apply(slot, model);
        // Only a model with no effect kind yet gets this one; a kind set earlier is kept.
        if (model && model->effect_kind == 0) model->effect_kind = 29;
        return slot;
    }
    return 0;
}

void MScript_Apply(int slot, Model* model)
{
    if (slot < 0 || slot >= MAX_SCRIPTS) return;
    ModelScript& s = model_scripts[slot];
    if (!s.name[0]) return;
    if (!model) {
        Console_Printf("model not loaded while triing to setup!\n");
        return;
    }
    // The record keeps a plain pointer and does not own the model.
    s.model = model;
    if (s.corona_flag) model->effectparam = s.corona_size;
    // Switches are copied even when 0, so applying a script also turns off words set earlier. The
    // corona size above and the flags and effect values below are written only when the script
    // gives them.
    for (int which = 0; which < MSS_COUNT; which++) {
        const int word = BlockWord(which);
        if (word >= 0) model->mscript[word] = s.switches[which];
    }
    model->mscript[MSW_GLOW] = s.glow_flag;
    model->fullbright = s.fullbright;
    model->noshadow = s.noshadow;
    // Replaces the model's flags rather than merging: a script with flags 3 leaves exactly 3.
    if (s.model_flags) model->flags = s.model_flags;
    const float values[3] = {s.effects_bits, s.effects2_bits, s.effect_type};
    for (int i = 0; i < 3; i++)
        if (values[i] != 0) model->scripteffects[i] = Math_FloatToInt(values[i]);
    // Tells whether the script supplied any flags or effect numbers, since a zero entry above
    // leaves the model's old value in place.
    model->mscript[MSW_SCRIPTEFFECTS] = (s.model_flags || values[0] != 0 || values[1] != 0 || values[2] != 0) ? 1 : 0;
}
