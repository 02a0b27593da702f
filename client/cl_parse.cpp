/*
 * Decodes one server message from the shared network buffer into client state.
 * CL_ParseServerMessage reads a command byte at a time and hands the fields that follow to a
 * handler. The handlers fill client_level, client_entities and the score table, or call the sound,
 * sky, HUD and view code. Level information comes first in a level: it resets the state and builds
 * the score and precache tables that later commands index. Reads are sequential and carry no
 * lengths, so a handler must consume exactly its own fields, even when it ignores the result.
 * Invalid input leaves through Host_Error, which does not return.
 */
#include "client/cl_parse.h"

#include "client/cl_demo.h"
#include "client/cl_hud.h"
#include "client/cl_main.h"
#include "client/cl_tent.h"
#include "core/mathlib.h"
#include "core/protocol.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host_error.h"
#include "core/zone.h"
#include "models/model.h"
#include "models/wad.h"
#include "particles/particles.h"
#include "platform/random.h"
#include "renderer/gl_draw.h"
#include "renderer/gl_rlight.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_screen.h"
#include "renderer/gl_sky.h"
#include "sound/cdaudio.h"
#include "sound/sound.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Precache names longer than this would name another file once cut, so they are refused.
constexpr int PRECACHE_NAME_LENGTH = 254;

// Index 0 is left unused so that positions match the precache indices sent by the server. Each
// entry has one byte more than the longest accepted name, for the terminator.
static char model_names[CL_MAX_MODELS][PRECACHE_NAME_LENGTH + 1];
static char sound_names[CL_MAX_SOUNDS][PRECACHE_NAME_LENGTH + 1];

// A palette colormap stand-in (every shade row the identity) for a client without one.
static unsigned char* Colormap()
{
    // Static storage starts as zeros, so identity[1] doubles as the "already filled" mark: it is 0
    // before the loops and 1 after them. identity[0] could not serve, being 0 either way.
    static unsigned char identity[CL_COLORMAP_ROWS * 256];
    if (client_colormap) return client_colormap;
    if (!identity[1])
        for (int row = 0; row < CL_COLORMAP_ROWS; ++row)
            for (int i = 0; i < 256; ++i) identity[row * 256 + i] = static_cast<unsigned char>(i);
    return identity;
}

// A value read past the end of the message is -1 with the bad-read flag set: it must never
// reach an index, so the flag is tested right after the values a handler is about to use.
static void CheckRead()
{
    // The flag belongs to the message, not to one read, so a single call covers every read made
    // before it.
    if (Message_BadRead) Host_Error("CL_ParseServerMessage: Bad server message");
}

// For a value that is used at once or that decides what is read next. Handlers with a fixed run of
// fields read them plainly and call CheckRead once at the end.
static int ReadByteChecked()
{
    int value = Message_ReadByte();
    CheckRead();
    return value;
}

static int ReadShortChecked()
{
    int value = Message_ReadShort();
    CheckRead();
    return value;
}

// A copy of a string read from the message, cut to the field.
static void ReadStringInto(char* field, int size)
{
    const char* text = Message_ReadString();
    CheckRead();
    // At most size - 1 characters are copied, and the last byte is then set to zero, so the field
    // ends in a terminator even when the text was cut.
    COM_CopyStringBounded(field, text, size - 1);
    field[size - 1] = 0;
}


// Writes the number straight into the variable without going through Cvar_Set, unlike
// SetVariableText. A name that is not registered is ignored.
static void SetVariableValue(const char* name, float value)
{
    if (Cvar* variable = Cvar_Lookup(name)) variable->value = value;
}

// ---------------------------------------------------------------------------------------------
// Entities

ClientEntity* CL_EntityNum(int n)
{
    // Entity numbers come from the server, so the range is tested before the number can index
    // client_entities.
    if (n < 0 || n >= CL_MAX_ENTITIES) Host_Error("CL_EntityNum: %i is an invalid number", n);
    // Numbers may arrive with gaps, so every entity up to n is brought into use, each with a valid
    // colormap. With num_entities at 5 and n at 7, entities 5, 6 and 7 are set up and the count
    // becomes 8.
    while (client_level.num_entities <= n) {
        client_entities[client_level.num_entities].colormap = Colormap();
        ++client_level.num_entities;
    }
    return &client_entities[n];
}

// Null stands for an index outside the table as well as for an empty slot, so callers must handle
// an entity without a model.
static Model* PrecachedModel(int index)
{
    if (index < 0 || index >= CL_MAX_MODELS) return nullptr;
    return client_level.model_precache[index];
}

// Reads the state an entity falls back to when an update leaves a field out. CL_ParseModel takes
// its defaults from here, and ParseStatic copies it as the entity's whole state. Effects are not
// among the fields read.
static void ParseBaseline(ClientEntity* entity)
{
    EntityBaseline& baseline = entity->baseline;
    int model = Message_ReadByte();
    int frame = Message_ReadByte();
    int colormap = Message_ReadByte();
    int skin = Message_ReadByte();
    float origin[3], angles[3];
    // Coordinate and angle alternate in the message, axis by axis. Reading all three origins first
    // would assign the values wrongly.
    for (int i = 0; i < 3; ++i) {
        origin[i] = Message_ReadCoord();
        angles[i] = Message_ReadAngle();
    }
    // The baseline is written only after this test, so a message that ends early leaves the old
    // one whole.
    CheckRead();
    baseline.modelindex = model;
    baseline.frame = frame;
    baseline.colormap = colormap;
    baseline.skin = skin;
    for (int i = 0; i < 3; ++i) {
        baseline.origin[i] = origin[i];
        baseline.angles[i] = angles[i];
    }
}

// Entity 0 is the world and players follow from 1, so player entity n owns score slot n - 1.
static bool IsPlayerEntity(int number) { return number >= 1 && number <= client_level.maxclients; }

// Applies one entity update. The mask says which fields follow; a field that is left out returns
// to the baseline, not to its value in the previous update. The order of the reads below is the
// order of the message and must not change.
void CL_ParseModel(int bits)
{
    // The first entity update received at the stage before the last completes the sign-on; no
    // separate signon command is needed for that step.
    if (client_session.signon == CL_SIGNONS - 1) {
        client_session.signon = CL_SIGNONS;
        CL_SignonStep();
    }

    // The low seven bits come from the command byte, whose top bit only marked it as an entity
    // update. Further mask bytes follow only when the preceding part announces them, and they fill
    // bits 8-15, 16-23 and 24-31.
    unsigned int mask = static_cast<unsigned int>(bits) & 0x7f;
    if (mask & U_MOREBITS) mask |= static_cast<unsigned int>(ReadByteChecked()) << 8;
    if (mask & U_EXTEND1) {
        mask |= static_cast<unsigned int>(ReadByteChecked()) << 16;
        if (mask & U_EXTEND2) mask |= static_cast<unsigned int>(ReadByteChecked()) << 24;
    }

    int number = (mask & U_LONGENTITY) ? ReadShortChecked() : ReadByteChecked();
    ClientEntity* entity = CL_EntityNum(number);
    const EntityBaseline& baseline = entity->baseline;

    // message_time[1] is the time of the previous server message. An entity whose msgtime differs
    // from it was not updated then, so its stored positions are too old to interpolate from. This
    // must be tested before msgtime is overwritten below.
    bool absent = entity->msgtime != client_level.message_time[1];
    if (absent) {
        entity->trail_strength = 9;
        entity->trail_phase = 0;
    }
    entity->msgtime = client_level.message_time[0];

    int model_index = (mask & U_MODEL) ? ReadByteChecked() : baseline.modelindex;
    Model* model = PrecachedModel(model_index);
    if (model != entity->model) {
        // A model with random sync gets a start offset from 0 to 1, so that several copies do not
        // animate in step. It is chosen only when the model changes, since a new offset at each
        // update would make the animation jump.
        entity->model = model;
        if (model)
            entity->syncbase = model->synctype == MOD_SYNC_RANDOM ? (Platform_Random() & 0x7fff) / 32767.0f : 0.0f;
        if (IsPlayerEntity(number)) R_TranslateSkin(number - 1);
    }
    // An entity without a model has nothing drawn to interpolate between.
    bool force = absent || !entity->model;

    int frame_low = (mask & U_FRAME) ? ReadByteChecked() : (baseline.frame & 0xff);

    int colormap = (mask & U_COLORMAP) ? ReadByteChecked() : baseline.colormap;
    // Colormap 0 selects the shared map, and k from 1 to maxclients selects the translated map of
    // score slot k - 1. The range is tested here because the value may also come from a baseline,
    // which is stored untested.
    if (colormap == 0) {
        entity->colormap = Colormap();
    } else {
        if (colormap < 0 || colormap > client_level.maxclients || !client_level.scores)
            Host_Error("i >= cl.maxclients");
        entity->colormap = client_level.scores[colormap - 1].translations;
    }

    int skin = (mask & U_SKIN) ? ReadByteChecked() : baseline.skin;
    // A player's skin is translated again only when its number changes, not at every update.
    if (skin != entity->skin) {
        entity->skin = skin;
        if (IsPlayerEntity(number)) R_TranslateSkin(number - 1);
    }
    entity->effects = (mask & U_EFFECTS) ? ReadByteChecked() : baseline.effects;

    // The last received position becomes the older of the two before the new one is read over it.
    for (int i = 0; i < 3; ++i) {
        entity->msg_origins[1][i] = entity->msg_origins[0][i];
        entity->msg_angles[1][i] = entity->msg_angles[0][i];
    }
    static const unsigned int origin_bits[3] = {U_ORIGIN1, U_ORIGIN2, U_ORIGIN3};
    static const unsigned int angle_bits[3] = {U_ANGLE1, U_ANGLE2, U_ANGLE3};
    for (int i = 0; i < 3; ++i) {
        // An axis whose bit is clear takes the baseline value. Origin and angle alternate here as
        // they do in a baseline.
        entity->msg_origins[0][i] = (mask & origin_bits[i]) ? Message_ReadCoord() : baseline.origin[i];
        entity->msg_angles[0][i] = (mask & angle_bits[i]) ? Message_ReadAngle() : baseline.angles[i];
    }

    // Render values from the network stay within what the renderer can use.
    float alpha = (mask & U_ALPHA) ? Message_ReadFloat() : 1.0f;
    float scale = (mask & U_SCALE) ? Message_ReadFloat() : 1.0f;
    float glow = (mask & U_GLOWSIZE) ? Message_ReadFloat() : 0.0f;
    float red = (mask & U_GLOWRED) ? Message_ReadFloat() : 0.0f;
    float green = (mask & U_GLOWGREEN) ? Message_ReadFloat() : 0.0f;
    float blue = (mask & U_GLOWBLUE) ? Message_ReadFloat() : 0.0f;
    int frame_high = (mask & U_FRAME2) ? Message_ReadByte() : ((baseline.frame >> 8) & 0xff);
    // Covers all the plain reads since the skin and effects bytes, before the render values and
    // the frame are stored.
    CheckRead();

    // The finite test comes first because comparisons with NaN are false and would let it through
    // the limits. An alpha of 1.7 becomes 1, -0.2 becomes 0, and NaN becomes 1.
    entity->alpha = !std::isfinite(alpha) ? 1.0f : alpha < 0 ? 0.0f : alpha > 1 ? 1.0f : alpha;
    // Zero and negative scales become 1 rather than a minimum, and anything above 4 becomes 4.
    entity->scale = !std::isfinite(scale) || scale <= 0 ? 1.0f : scale > 4 ? 4.0f : scale;
    entity->glow_size = !std::isfinite(glow) || glow < 0 ? 0.0f : glow > 1024 ? 1024.0f : glow;
    entity->glow_color[0] = std::isfinite(red) ? red : 0.0f;
    entity->glow_color[1] = std::isfinite(green) ? green : 0.0f;
    entity->glow_color[2] = std::isfinite(blue) ? blue : 0.0f;
    // The frame travels as two bytes. A low byte of 5 and a high byte of 1 give frame 261. When
    // U_FRAME2 is clear, the high byte comes from the baseline.
    entity->frame = frame_low | (frame_high << 8);

    if (mask & U_NOLERP) entity->forcelink = 1;

    // With no usable history, the older position, the newer one and the current one are all made
    // equal, so the entity appears in place instead of sliding from where it was last seen.
    if (force) {
        for (int i = 0; i < 3; ++i) {
            entity->msg_origins[1][i] = entity->origin[i] = entity->msg_origins[0][i];
            entity->msg_angles[1][i] = entity->angles[i] = entity->msg_angles[0][i];
        }
        entity->forcelink = 1;
    }
}

// Shared by both kinds of static entity. It leaves linking to the caller, who may still have
// fields to read or change.
static void ParseStatic(ClientEntity** made)
{
    if (client_level.num_statics >= CL_MAX_STATIC_ENTITIES) Host_Error("Too many static entities");
    ClientEntity* entity = &client_static_entities[client_level.num_statics];
    *entity = ClientEntity{};
    // The count is raised only after the baseline has been read in full, so a message that ends
    // early does not leave a half-filled static counted.
    ParseBaseline(entity);
    ++client_level.num_statics;

    const EntityBaseline& baseline = entity->baseline;
    entity->model = PrecachedModel(baseline.modelindex);
    entity->frame = baseline.frame;
    entity->skin = baseline.skin;
    entity->effects = baseline.effects;
    entity->colormap = Colormap();
    // The record was just reset, so alpha and scale are set explicitly to the values an ordinary
    // entity has.
    entity->alpha = 1;
    entity->scale = 1;
    for (int i = 0; i < 3; ++i) {
        entity->origin[i] = baseline.origin[i];
        entity->angles[i] = baseline.angles[i];
    }
    *made = entity;
}

// Statics are placed in the world's leaves; without a model or a world there is nothing to link.
static void LinkStatic(ClientEntity* entity)
{
    if (entity->model && client_level.worldmodel) R_LinkStaticEntity(entity);
}

void CL_ParseStaticEntity()
{
    ClientEntity* entity;
    ParseStatic(&entity);
    // Models of effect kind 24 get a random angle between 0 and 100 in place of the one sent. It
    // is set before LinkStatic so that the entity is linked with its final angles.
    if (entity->model && entity->model->effect_kind == 24)
        entity->angles[1] = (Platform_Random() & 0x7fff) * 100.0f / 32767.0f;
    LinkStatic(entity);
}

// The same fields as a plain static, followed by one alpha byte. Linking waits until the byte has
// been read and applied.
void CL_ParseStaticEntityAlpha()
{
    ClientEntity* entity;
    ParseStatic(&entity);
    int alpha = ReadByteChecked();
    // A byte of 0 means fully opaque, not invisible. Otherwise 255 is opaque and 51 gives 0.2.
    entity->alpha = alpha == 0 ? 1.0f : alpha / 255.0f;
    entity->effects2 = 0;
    entity->effect_type = 0;
    // Both earlier positions start at the origin, so the entity shows no movement.
    for (int i = 0; i < 3; ++i) entity->previous_origin[i] = entity->origin_before[i] = entity->origin[i];
    LinkStatic(entity);
}

void CL_ParseStartSoundPacket()
{
    // Volume and attenuation are sent only when flagged. Without them the volume is 255, which
    // becomes 1.0 below, and the attenuation is 1.0, the same as a sent byte of 64.
    int flags = Message_ReadByte();
    int volume = (flags & SND_VOLUME) ? Message_ReadByte() : 255;
    float attenuation = (flags & SND_ATTENUATION) ? Message_ReadByte() / 64.0f : 1.0f;
    int channel = Message_ReadShort();
    int sound = Message_ReadByte();
    float origin[3];
    for (float& value : origin) value = Message_ReadCoord();
    CheckRead();

    // One short carries both numbers: the low three bits are the channel and the rest is the
    // entity. A value of 83 is entity 10, channel 3. A negative short stays negative after the
    // shift and is refused below.
    int entity = channel >> 3;
    channel &= 7;
    if (entity < 0 || entity >= CL_MAX_ENTITIES) Host_Error("CL_ParseStartSoundPacket: ent = %i", entity);
    sfx_t* sfx = sound >= 0 && sound < CL_MAX_SOUNDS ? client_level.sound_precache[sound] : nullptr;
    // An unknown sound is skipped without an error. All its fields have been read by now, so the
    // next command is still found at the right place.
    if (!sfx) return;
    S_StartSound(entity, channel, sfx, origin, volume / 255.0f, attenuation);
}

// ---------------------------------------------------------------------------------------------
// Player state and scores

void CL_ParsePlayerState(int bits)
{
    // The caller passes a signed short, so a set top bit arrives extended through the upper half;
    // the mask removes that.
    bits &= 0xffff;
    client_level.viewheight = (bits & SU_VIEWHEIGHT) ? Message_ReadChar() : DEFAULT_VIEWHEIGHT;
    client_level.idealpitch = (bits & SU_IDEALPITCH) ? Message_ReadChar() : 0;

    // The previous velocity is kept beside the new one, as with message_time and the entity
    // positions.
    for (int i = 0; i < 3; ++i) client_level.message_velocity[1][i] = client_level.message_velocity[0][i];
    // Punch and velocity are read in pairs, axis by axis. Velocity is sent in steps of 16, so a
    // byte of 20 means 320, and the range is -2048 to 2032.
    for (int i = 0; i < 3; ++i) {
        client_level.punchangle[i] = (bits & (SU_PUNCH1 << i)) ? Message_ReadChar() : 0;
        client_level.message_velocity[0][i] = (bits & (SU_VELOCITY1 << i)) ? Message_ReadChar() * 16.0f : 0.0f;
    }

    int items = Message_ReadLong();
    // Tested before the comparison: a failed read could otherwise look like a set of newly gained
    // items.
    CheckRead();
    if (items != client_level.items) {
        // Only bits that are set now and were clear before get a new time. Going from binary 0101
        // to 0110 stamps item 1 alone; item 2 keeps its time and item 0 is merely dropped.
        // Unsigned arithmetic keeps bit 31 an ordinary bit.
        unsigned int added = static_cast<unsigned int>(items) & ~static_cast<unsigned int>(client_level.items);
        for (int j = 0; j < 32; ++j)
            if (added & (1u << j)) client_level.item_gettime[j] = static_cast<float>(client_level.time);
        client_level.items = items;
    }

    client_level.onground = (bits & SU_ONGROUND) != 0;
    client_level.inwater = (bits & SU_INWATER) != 0;

    int* stats = client_level.stats;
    // These three are sent only when flagged and otherwise become 0; they do not keep their last
    // value. Health, ammo, the four ammo counts and the weapon byte are in every message.
    stats[STAT_WEAPONFRAME] = (bits & SU_WEAPONFRAME) ? Message_ReadByte() : 0;
    stats[STAT_ARMOR] = (bits & SU_ARMOR) ? Message_ReadByte() : 0;
    stats[STAT_WEAPON] = (bits & SU_WEAPON) ? Message_ReadByte() : 0;
    stats[STAT_HEALTH] = Message_ReadShort();
    stats[STAT_AMMO] = Message_ReadByte();
    for (int i = 0; i < 4; ++i) stats[STAT_SHELLS + i] = Message_ReadByte();
    int weapon = Message_ReadByte();
    CheckRead();
    // The standard edition stores the byte as sent. Otherwise it is a bit number, so a byte of 3
    // is stored as 8.
    if (COM_StandardEdition)
        stats[STAT_ACTIVEWEAPON] = weapon;
    else  // one weapon bit; a byte past the word's width names none
        stats[STAT_ACTIVEWEAPON] = weapon >= 0 && weapon < 32 ? static_cast<int>(1u << weapon) : 0;
}

// Rebuilds a player's colormap after a colour change. It starts as a copy of the base map, then
// the two ranges that stand for shirt and trousers, 16-31 and 96-111, are replaced in every shade
// row.
void CL_NewTranslation(int slot)
{
    if (slot < 0 || slot >= client_level.maxclients || !client_level.scores)
        Host_Error("CL_NewTranslation: slot > cl.maxclients");
    PlayerScore& score = client_level.scores[slot];
    const unsigned char* source = Colormap();
    unsigned char* dest = score.translations;
    memcpy(dest, source, sizeof(score.translations));
    R_TranslateSkin(slot);

    // The high four bits pick the top colour and the low four the bottom one, each as the start of
    // a 16-entry palette row. Colours 0x4D give top 64 and bottom 208.
    int top = score.colors & 0xf0;
    int bottom = (score.colors & 15) << 4;
    for (int row = 0; row < CL_COLORMAP_ROWS; ++row, dest += 256, source += 256) {
        for (int j = 0; j < 16; ++j) {
            // Rows from 128 up are copied in reverse, because their shades run the other way in
            // the palette. For a bottom of 208, entry 96 takes source entry 223 and entry 111
            // takes 208.
            dest[16 + j] = top < 128 ? source[top + j] : source[top + 15 - j];
            dest[96 + j] = bottom < 128 ? source[bottom + j] : source[bottom + 15 - j];
        }
    }
}

// Every score command starts with a slot byte. The test for a null table also refuses score
// commands that come before any level information.
static int ReadScoreSlot(const char* error)
{
    int slot = ReadByteChecked();
    if (slot < 0 || slot >= client_level.maxclients || !client_level.scores) Host_Error("%s", error);
    return slot;
}

// ---------------------------------------------------------------------------------------------
// Server information

// Prints the refusal and ends the connection: a level half built from it must never be used.
[[noreturn]] static void RefuseServerInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void RefuseServerInfo(const char* format, ...)
{
    // The text is formatted once and used twice, on the console and as the error. The final
    // newline is taken off only for Host_Error, and the length test keeps an empty text from
    // indexing before its start.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Console_Printf("%s", text);
    size_t length = strlen(text);
    if (length && text[length - 1] == '\n') text[length - 1] = 0;
    Host_Error("%s", text);
}

// Reads a precache list into names[1..]; returns the count.
static int ReadPrecacheNames(char (*names)[PRECACHE_NAME_LENGTH + 1], const char* too_many)
{
    // An empty name ends the list, so it can never be an entry. Every name is tested before it is
    // copied.
    int count = 0;
    for (;;) {
        const char* name = Message_ReadString();
        CheckRead();
        if (!name[0]) break;
        // count + 1 is the slot this name would take, since slot 0 stays unused.
        if (count + 1 >= CL_MAX_MODELS) RefuseServerInfo("%s", too_many);
        if (strlen(name) > PRECACHE_NAME_LENGTH) RefuseServerInfo("Server sent a precache name that is too long\n");
        if (!COM_IsSafeRelativePath(name)) RefuseServerInfo("Server sent a bad precache name \"%s\"\n", name);
        ++count;
        COM_CopyString(names[count], name);
    }
    return count;
}

// A full model or sound table ends the program, so a level whose new names do not fit is
// refused instead. The names it shares with past levels are claimed first, so that only what
// the earlier levels alone used counts as room for the new ones.
static void ClaimLevelNames(const char (*names)[PRECACHE_NAME_LENGTH + 1], int count, bool (*known)(const char*),
                            void (*touch)(const char*), int (*room)(), const char* refusal)
{
    // With 10 names of which 7 are known, the first pass touches the 7 and counts 3 as new. If
    // room() then reports 2, the level is refused before any new name has taken a record.
    int unknown = 0;
    for (int i = 1; i <= count; ++i) {
        if (known(names[i]))
            touch(names[i]);
        else
            ++unknown;
    }
    if (unknown > room()) RefuseServerInfo("%s", refusal);
    // Asking known() again skips the names claimed above, and also a new name that appears twice
    // once its first touch has made it known.
    for (int i = 1; i <= count; ++i)
        if (!known(names[i])) touch(names[i]);
}

// Builds a level from the server's description: reset, score table, both name lists, then the
// loading itself. The name lists are read and checked in full before the first model is loaded, so
// a bad list is refused early.
void CL_ParseLevelInfo()
{
    Console_DevPrintf("Serverinfo packet received.\n");
    // Must come first, because everything stored below belongs to the new level and would be wiped
    // by a later reset.
    CL_ResetLevelState();

    int version = Message_ReadLong();
    CheckRead();
    if (version != PROTOCOL_VERSION)
        RefuseServerInfo("Server returned version %i, not %i\n", version, PROTOCOL_VERSION);

    int maxclients = ReadByteChecked();
    if (maxclients < 1 || maxclients > CL_MAX_SCOREBOARD)
        RefuseServerInfo("Bad maxclients (%u) from server\n", static_cast<unsigned>(maxclients));
    // The count was limited just above, so it is never zero here. maxclients is set only after the
    // table exists, and handlers that index the table test both.
    client_level.scores = static_cast<PlayerScore*>(Hunk_AllocName(maxclients * static_cast<int>(sizeof(PlayerScore)), "scores"));
    client_level.maxclients = maxclients;

    client_level.gametype = ReadByteChecked();
    ReadStringInto(client_level.levelname, sizeof(client_level.levelname));

    // The rule takes 41 characters and a terminator, which fits the 64 bytes.
    char separator[64];
    int n = 0;
    separator[n++] = '\n';
    separator[n++] = '\n';
    separator[n++] = 29;
    for (int i = 0; i < 35; ++i) separator[n++] = 30;
    separator[n++] = 31;
    separator[n++] = '\n';
    separator[n++] = '\n';
    separator[n] = 0;
    Console_Printf("%s", separator);
    Console_Printf("%c%s\n", 2, client_level.levelname);

    int models = ReadPrecacheNames(model_names, "Server sent too many model precaches\n");
    {
        // Lives for this block only, so its effect covers the claiming of model names and ends
        // before the sound list is read.
        ModelLevelNames level_names;
        ClaimLevelNames(model_names, models, [](const char* name) { return CL_KnownModel(name) != nullptr; },
                        Mod_TouchCache, Mod_Room, "Server sent more models than the model table holds\n");
    }
    int sounds = ReadPrecacheNames(sound_names, "Server sent too many sound precaches\n");
    // Must run before the sound names are claimed, as the claim asks how much room is left for
    // this level.
    S_StartLevelEffects();
    ClaimLevelNames(sound_names, sounds, S_EffectKnown, S_TouchEffect, S_EffectRoom,
                    "Server sent more sounds than the sound table holds\n");

    // Indices match the server's numbering, which starts at 1. A missing model refuses the level,
    // while a sound is stored as returned and tested for null where it is played.
    for (int i = 1; i <= models; ++i) {
        client_level.model_precache[i] = Mod_FindAndLoadForLevel(model_names[i], 0);
        if (!client_level.model_precache[i]) RefuseServerInfo("Model %s not found\n", model_names[i]);
        // Loading can take long, so a keepalive follows each file to stop the server from taking
        // the client for dead.
        CL_KeepaliveMessage();
    }

    S_PrecacheStartHook();
    for (int i = 1; i <= sounds; ++i) {
        client_level.sound_precache[i] = S_RegisterEffect(sound_names[i]);
        CL_KeepaliveMessage();
    }
    S_PrecacheDoneHook();

    // The first model in the list is the world, and entity 0 is the entity that carries it. Both
    // are set before R_BeginMap, which prepares the renderer for the new map.
    client_level.worldmodel = client_level.model_precache[1];
    client_entities[0].model = client_level.worldmodel;
    R_BeginMap();
    Hunk_Check();
    Host_NoclipAngleHack = 0;
}

// ---------------------------------------------------------------------------------------------
// Worldspawn keys

static void SetVariableText(const char* name, float value)
{
    if (!Cvar_Lookup(name)) return;
    char text[64];
    snprintf(text, sizeof(text), "%f", value);
    Cvar_Set(name, text);
}

// Opens each archive of a list separated by semicolons, by file name alone, from the theme folder.
// The directories in the list are dropped: "\work\gfx\base.wad;rock.wad" opens base.wad and
// rock.wad there.
static void OpenWadList(const char* list)
{
    const char* theme = Cvar_GetString("gl_themefolder");
    const char* p = list;
    while (*p) {
        while (*p == ';' || *p == '\\' || *p == '/' || *p == ':') ++p;
        if (!*p) break;
        const char* end = p;
        while (*end && *end != ';') ++end;
        const char* name = p;
        // name moves past each separator, so after the loop it points just behind the last one in
        // this entry.
        for (const char* c = p; c < end; ++c)
            if (*c == '\\' || *c == '/' || *c == ':') name = c + 1;
        char path[128];
        int length = snprintf(path, sizeof(path), "%s/%.*s", theme, static_cast<int>(end - name), name);
        // snprintf returns the length the whole path needs, so a path that was cut is reported
        // instead of opening some other file. An entry that ends in a separator has no name left
        // and is skipped.
        if (length < 0 || length >= static_cast<int>(sizeof(path)))
            Console_Printf("wad path too long: %.*s\n", static_cast<int>(end - name), name);
        else if (end > name)
            W_LoadTextureWadFile(path, 1);
        p = end;
    }
}

// A map loaded after the level's world (an item made as a small map) opens the texture archives
// its own textures need; the sky and fog stay the level's.
static void ReadMapKeys(const char* text, bool world)
{
    // The brush loader calls this for every map, also on a dedicated server, which has no sky
    // or fog of its own to set.
    if (client_session.state == CL_STATE_DEDICATED) return;
    // Done before the keys are read, so that a sky key found below has the last word.
    if (world) Sky_SetBox("");
    if (!text) return;
    // Only the first block of the text is read, from its opening brace to the matching "}"; that
    // block holds the worldspawn keys.
    const char* p = COM_ParseToken(text);
    if (!p || strcmp(COM_TokenBuffer, "{") != 0) return;

    char key[128];
    for (;;) {
        p = COM_ParseToken(p);
        if (!p) break;
        if (strcmp(COM_TokenBuffer, "}") == 0) break;
        // A key cut to the field matches no known key and so is ignored.
        bool cut = strlen(COM_TokenBuffer) > sizeof(key) - 1;
        COM_CopyStringBounded(key, COM_TokenBuffer, sizeof(key) - 1);
        key[sizeof(key) - 1] = 0;
        // Trailing spaces are trimmed, so a key written as "fog " still matches.
        for (size_t n = strlen(key); n > 0 && key[n - 1] == ' '; --n) key[n - 1] = 0;
        p = COM_ParseToken(p);
        if (!p) break;
        // This points into the shared token buffer, which the next COM_ParseToken call overwrites.
        // The key was copied out for the same reason.
        const char* value = COM_TokenBuffer;
        // Skipping happens only after the value has been read; otherwise that value would be taken
        // for the next key.
        if (cut) continue;

        if (!world && strcmp(key, "wad") != 0) continue;
        if (!strcmp(key, "sky") || !strcmp(key, "skyname") || !strcmp(key, "blsky")) {
            Sky_SetBox(value);
        } else if (!strcmp(key, "fog")) {
            // The value holds up to four numbers, of which the last three are red, green and blue.
            // "0.05 0.3 0.4 0.5" sets red 0.3, green 0.4 and blue 0.5; the first number is only
            // stepped over here. Numbers that are left out stay 0.
            float numbers[4] = {0, 0, 0, 0};
            const char* v = value;
            for (float& number : numbers) {
                while (*v == ' ' || *v == '\t') ++v;
                if (!*v) break;
                number = COM_ParseFloat(v);
                while (*v && *v != ' ' && *v != '\t') ++v;
            }
            SetVariableText("gl_fogred", numbers[1]);
            SetVariableText("gl_fogblue", numbers[3]);
            SetVariableText("gl_foggreen", numbers[2]);
        } else if (!strcmp(key, "fog_red")) {
            SetVariableText("gl_fogred", COM_ParseFloat(value));
        } else if (!strcmp(key, "fog_green")) {
            SetVariableText("gl_foggreen", COM_ParseFloat(value));
        } else if (!strcmp(key, "fog_blue")) {
            SetVariableText("gl_fogblue", COM_ParseFloat(value));
        } else if (!strcmp(key, "wad")) {
            // The list is copied so that nothing that parses tokens while the archives are opened
            // can change it halfway.
            char list[COM_TOKEN_SIZE];
            COM_CopyStringBounded(list, value, COM_TOKEN_SIZE - 1);
            list[COM_TOKEN_SIZE - 1] = 0;
            OpenWadList(list);
        }
    }
}

// Hands ReadMapKeys to the model loader, which then calls it for each brush map and says whether
// that map is the world.
void CL_RegisterWorldspawnReader() { Mod_SetWorldspawnReader(ReadMapKeys); }

void CL_ParseWorldspawnKeys(const char* text) { ReadMapKeys(text, true); }

// ---------------------------------------------------------------------------------------------
// Dispatch

static void SetCompletedTime(int intermission)
{
    // Shared by intermission, finale and cutscene, which store 1, 2 and 3. The time is kept as an
    // integer from the moment the level ended, and the view is worked out again.
    client_level.intermission = intermission;
    client_level.completed_time = Math_FloatToInt(client_level.time);
    SCR_RecalculateView = 1;
}

// What a command run in the middle of the parse may have replaced.
struct ParseWatch {
    int state;
    // Only a fall counts as a change: a command may move the sign-on forward without making the
    // rest of the message invalid.
    int signon;
    // The two generation counters catch a level or buffer that was replaced by another of the same
    // kind, which state and connection alone would not show.
    unsigned int level;
    unsigned int message;
    bsocket* connection;
};

static ParseWatch Watch()
{
    return {client_session.state, client_session.signon, client_level_generation, client_message_generation,
            client_session.connection};
}

// True when the message being parsed may no longer be the current one. The caller must then return
// without reading further.
static bool Changed(const ParseWatch& before)
{
    return client_session.state != before.state || client_session.signon < before.signon ||
           client_level_generation != before.level || client_message_generation != before.message ||
           client_session.connection != before.connection;
}

// Reads commands until the message ends. Entity updates are told apart by the top bit of the
// command byte, and everything else goes through the switch.
void CL_ParseServerMessage()
{
    if (cl_shownet.value == 1)
        Console_Printf("%i ", net_message.cursize);
    else if (cl_shownet.value == 2)
        Console_Printf("------------------\n");

    // Cleared for each message, so the player counts as on the ground only if this message carries
    // client data that says so.
    client_level.onground = 0;
    Message_StartReading();

    char text[2048];
    for (;;) {
        // Catches a handler that read past the end without testing it. It must run before the next
        // read: the read that finds the end also yields -1, and that is the normal way out.
        if (Message_BadRead) Host_Error("CL_ParseServerMessage: Bad server message");
        int command = Message_ReadByte();
        if (command == -1) return;

        // A byte of 0x81 is an entity update whose first mask bits are 0x01. Such bytes never
        // reach the switch.
        if (command & 0x80) {
            CL_ParseModel(command & 0x7f);
            continue;
        }

        switch (command) {
        case svc_nop:
            break;
        case svc_disconnect:
            Host_EndGame("Server disconnected\n");
        case svc_updatestat: {
            int index = Message_ReadByte();
            int value = Message_ReadLong();
            CheckRead();
            if (index < 0 || index >= CL_MAX_STATS) Host_Error("svc_updatestat: %i is invalid", index);
            client_level.stats[index] = value;
            break;
        }
        case svc_version: {
            int version = Message_ReadLong();
            CheckRead();
            if (version != PROTOCOL_VERSION)
                Host_Error("CL_ParseServerMessage: Server is protocol %i instead of %i\n", version, PROTOCOL_VERSION);
            break;
        }
        case svc_setview: {
            int view = ReadShortChecked();
            // The view entity is used as an index later, so it is limited here, where it arrives.
            if (view < 0 || view >= CL_MAX_ENTITIES) Host_Error("svc_setview: %i is an invalid number", view);
            client_level.viewentity = view;
            break;
        }
        case svc_sound:
            CL_ParseStartSoundPacket();
            break;
        case svc_time: {
            float time = Message_ReadFloat();
            CheckRead();
            // An infinite or NaN time would spoil every later calculation that uses it, such as
            // interpolation between two messages.
            if (!std::isfinite(time)) Host_Error("svc_time: bad value");
            // CL_ParseModel compares entity times with both entries, so this command has to come
            // before the entity updates of the same message.
            client_level.message_time[1] = client_level.message_time[0];
            client_level.message_time[0] = time;
            break;
        }
        case svc_print:
            ReadStringInto(text, sizeof(text));
            Console_Printf("%s", text);
            break;
        case svc_stufftext:
            ReadStringInto(text, sizeof(text));
            // The text is only queued here and runs after the parse, unlike svc_rexec, which runs
            // its command at once.
            Cbuf_AddStuffedText(text);
            CL_HoldDemoForCommands();
            break;
        case svc_setangle: {
            // Read into a local array first, so that a message cut short does not leave the view
            // turned on some axes only.
            float angles[3];
            for (float& angle : angles) angle = Message_ReadAngle();
            CheckRead();
            for (int i = 0; i < 3; ++i) client_level.viewangles[i] = angles[i];
            break;
        }
        case svc_serverinfo:
            CL_ParseLevelInfo();
            SCR_RecalculateView = 1;
            break;
        case svc_lightstyle: {
            int style = ReadByteChecked();
            ReadStringInto(text, sizeof(text));
            // The style is tested after its text has been read but before it selects a record.
            if (style < 0 || style >= CL_MAX_LIGHTSTYLES) Host_Error("svc_lightstyle > MAX_LIGHTSTYLES");
            LightStyle& record = client_lightstyles[style];
            // The length is taken from the stored map, after any cut, so it never counts
            // characters that are not there.
            COM_CopyStringBounded(record.map, text, sizeof(record.map) - 1);
            record.map[sizeof(record.map) - 1] = 0;
            record.length = static_cast<int>(strlen(record.map));
            break;
        }
        case svc_updatename: {
            int slot = ReadScoreSlot("CL_ParseServerMessage: svc_updatename > MAX_SCOREBOARD");
            PlayerScore& score = client_level.scores[slot];
            ReadStringInto(score.name, sizeof(score.name));
            break;
        }
        case svc_updatefrags: {
            int slot = ReadScoreSlot("CL_ParseServerMessage: svc_updatefrags > MAX_SCOREBOARD");
            client_level.scores[slot].frags = ReadShortChecked();
            break;
        }
        case svc_clientdata:
            CL_ParsePlayerState(ReadShortChecked());
            break;
        case svc_stopsound: {
            int value = ReadShortChecked();
            // Entity and channel are packed as in a start-sound packet: 83 stops channel 3 of
            // entity 10.
            S_StopEntitySound(value >> 3, value & 7);
            break;
        }
        case svc_updatecolors: {
            int slot = ReadScoreSlot("CL_ParseServerMessage: svc_updatecolors > MAX_SCOREBOARD");
            // The colours must be stored first, since CL_NewTranslation reads them from the score
            // record.
            client_level.scores[slot].colors = ReadByteChecked();
            CL_NewTranslation(slot);
            break;
        }
        case svc_particle:
            // The effect runs with what was read; a cut message then ends the connection.
            Particle_ReadEffectMessage();
            CheckRead();
            break;
        case svc_damage:
            View_ParseDamage();
            CheckRead();
            break;
        case svc_spawnstatic:
            CL_ParseStaticEntity();
            break;
        case svc_spawnbaseline:
            // CL_EntityNum checks the number and brings the entity into use, so a baseline may be
            // the first thing sent about it.
            ParseBaseline(CL_EntityNum(ReadShortChecked()));
            break;
        case svc_temp_entity:
            CL_ParseTEnt();
            CheckRead();
            break;
        case svc_setpause:
            client_level.paused = ReadByteChecked();
            break;
        case svc_signonnum: {
            int stage = ReadByteChecked();
            // Stages must rise strictly; repeating the current one is an error too, so no sign-on
            // step runs twice.
            if (stage <= client_session.signon)
                Host_Error("Received signon %i when at %i", stage, client_session.signon);
            client_session.signon = stage;
            CL_SignonStep();
            break;
        }
        case svc_centerprint:
            ReadStringInto(text, sizeof(text));
            SCR_ShowCenterMessage(text);
            break;
        // A server may have set the count to anything first: it goes round, as a 32-bit count does.
        case svc_killedmonster:
            Math_CountUp(client_level.stats[STAT_MONSTERS]);
            break;
        case svc_foundsecret:
            Math_CountUp(client_level.stats[STAT_SECRETS]);
            break;
        case svc_spawnstaticsound: {
            float origin[3];
            for (float& value : origin) value = Message_ReadCoord();
            int sound = Message_ReadByte();
            int volume = Message_ReadByte();
            int attenuation = Message_ReadByte();
            CheckRead();
            // A missing or unknown sound is passed over once its fields have been read, as for
            // ordinary sounds.
            if (sound >= 0 && sound < CL_MAX_SOUNDS && client_level.sound_precache[sound])
                S_AddStaticSound(client_level.sound_precache[sound], origin, static_cast<float>(volume),
                                 static_cast<float>(attenuation));
            break;
        }
        case svc_intermission:
            SetCompletedTime(1);
            break;
        case svc_finale:
            ReadStringInto(text, sizeof(text));
            SetCompletedTime(2);
            SCR_ShowCenterMessage(text);
            break;
        case svc_cutscene:
            ReadStringInto(text, sizeof(text));
            SetCompletedTime(3);
            SCR_ShowCenterMessage(text);
            break;
        case svc_cdtrack: {
            int track = Message_ReadByte();
            int loop = Message_ReadByte();
            CheckRead();
            // The server's numbers are kept even when a forced track is played instead.
            client_level.cdtrack = track;
            client_level.looptrack = loop;
            // A forced track applies only while a demo is played or recorded, and -1 means that
            // none is set. Both calls ask for looping, whatever loop value was sent.
            bool demo = client_session.demoplayback || client_session.demorecording;
            if (demo && client_session.forced_cd_track != -1)
                CDAudio_PlayTrack(static_cast<uint8_t>(client_session.forced_cd_track), true);
            else
                CDAudio_PlayTrack(static_cast<uint8_t>(track), true);
            break;
        }
        case svc_sellscreen: {
            // The command runs at once, in the middle of the message, so it gets the same check as
            // svc_rexec.
            ParseWatch before = Watch();
            Cmd_ExecuteLine("help", CMD_SOURCE_LOCAL);
            if (Changed(before)) return;
            break;
        }
        case svc_showlmp:
            Hud_ParseShowPicture(0);
            CheckRead();
            break;
        case svc_hidelmp:
            Hud_ParseHidePicture();
            CheckRead();
            break;
        case svc_skybox:
            // The limit is 256 here, not the size of the buffer, so a sky name is cut at 255
            // characters.
            ReadStringInto(text, 256);
            Sky_SetBox(text);
            break;
        case svc_changefov:
            SetVariableValue("fov", static_cast<float>(ReadByteChecked()));
            break;
        case svc_rexec: {
            ReadStringInto(text, sizeof(text));
            // The command may disconnect, start a level or refill the message buffer; the rest
            // of this message then belongs to nothing.
            ParseWatch before = Watch();
            Cmd_ExecuteLine(text, CMD_SOURCE_LOCAL);
            if (Changed(before)) return;
            break;
        }
        case svc_anchoredlmp:
            // The leading byte is read before the call, so it must come ahead of the picture's own
            // fields in the message.
            Hud_ParseShowPicture(ReadByteChecked());
            CheckRead();
            break;
        case svc_extendedlmp:
            Hud_ParseShowPictureEx(ReadByteChecked());
            CheckRead();
            break;
        case svc_movelmp:
            Hud_ParseMovePicture();
            CheckRead();
            break;
        case svc_updatelmp:
            Hud_ParseChangePicture();
            CheckRead();
            break;
        case svc_spawnstaticalpha:
            CL_ParseStaticEntityAlpha();
            break;
        default:
            // With no lengths in the message, an unknown command cannot be skipped: where the next
            // one starts is not known.
            Host_Error("CL_ParseServerMessage: Illegible server message\n");
        }
    }
}
