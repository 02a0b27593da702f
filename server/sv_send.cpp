// The end of the server frame: what each client is sent, and the entity upkeep after it.
#include "server/sv_send.h"

#include "client/cl_main.h"
#include "core/protocol.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "server/sv_host.h"
#include "core/keys.h"
#include "models/model.h"
#include "net/net.h"
#include "particles/particles.h"
#include "platform/random.h"
#include "server/progs/progs.h"
#include "server/sv_user.h"
#include "server/world.h"

#include <algorithm>
#include <cstring>
#include <vector>

float SV_PointerPosition[2] = {0, 0};

// One set shared by every client in turn: SV_WriteEntityUpdates rebuilds it for each player, so
// its contents hold only until the next build.
static uint8_t fat_visibility[SV_FAT_VISIBILITY_BYTES];
// How many bytes of the set are in use. Merging and leaf tests both stop here, so it must be set
// before SV_MergeLeafVisibility runs; at 0 no entity counts as visible.
static int fat_bytes;

static void DrawRedLine(const float start[3], const float end[3]) { Particle_RedLine(start, end); }
static SV_BoxLineDrawer box_line_drawer = DrawRedLine;

// Null brings the default back, so the stored pointer can be called without a check.
void SV_SetBoxLineDrawer(SV_BoxLineDrawer drawer) { box_line_drawer = drawer ? drawer : DrawRedLine; }

// Wraps the caller's memory without copying it: the buffer is usable only as long as `data` is,
// and writing starts at offset 0.
static SizeBuf LocalBuffer(uint8_t* data, int size)
{
    SizeBuf buffer{};
    buffer.data = data;
    buffer.maxsize = size;
    return buffer;
}

// Within one flush every client is sent the same update bytes of an entity, and the same test
// of its model name: both are made for the first client that needs them and reused for the
// rest. Generation 0 (outside a flush) reuses nothing.
namespace {
// A cache slot for one edict. `named` and `update` each count only while their own stamp equals
// the current generation. Two stamps are needed because an entity can pass the name test and then
// be culled, and because the player's own entity is encoded without a name test.
struct FrameEntity {
    uint32_t named_generation;
    uint32_t update_generation;
    bool named;
    uint8_t length;
    uint8_t update[SV_MAX_ENTITY_UPDATE];
};
FrameEntity frame_entities[MAX_EDICTS];
// 0 while no flush runs; SV_WriteEntityUpdates then tests and encodes every entity afresh.
uint32_t frame_generation = 0;
// Outlives the flush, so the next one gets a number that the stamps left in the slots do not
// carry.
uint32_t last_generation = 0;

void NewFrameGeneration()
{
    // The first flush gets 1, which the zeroed stamps of untouched slots cannot match.
    if (++last_generation == 0) {
        // After 2^32 flushes the stamps could match again: forget them all.
        std::memset(frame_entities, 0, sizeof(frame_entities));
        last_generation = 1;
    }
    frame_generation = last_generation;
}

// Ends the reuse when the flush ends, an error included.
struct FrameReuse {
    FrameReuse() { NewFrameGeneration(); }
    ~FrameReuse() { frame_generation = 0; }
};
}  // namespace

// The slot is made current first: the removal works on the current client. The game program
// runs for a drop and may change any entity, so nothing made before it is reused after it.
static void DropClient(ClientSlot* client, bool crash)
{
    server_current_client = client;
    Host_RemoveClient(crash);
    // A drop outside a flush must leave the generation at 0: no FrameReuse would be there to end a
    // new one, and stale updates would be reused later.
    if (frame_generation) NewFrameGeneration();
}

// `absent` stands in only when the game program lacks the field. A field that exists but holds 0
// returns 0, so an alpha of 0 is not turned into 1 here.
static float OptionalFloat(Edict* entity, int offset, float absent)
{
    ProgsWord* word = ED_OptionalField(entity, offset);
    return word ? word->f : absent;
}

// ---------------------------------------------------------------------------------------------
// Visibility

// Back children still to walk when the eye is near a plane, kept between calls: a map decides
// how deep its tree is, tens of thousands of levels, more than the call stack holds.
static std::vector<ModelNodeBase*> merge_pending;

// Adds to the shared set the rows of all non-solid leaves the eye can be said to be in, taking
// both sides of any plane within 8 units. It neither clears the set nor sets its size;
// SV_BuildFatVisibility does both first. The pending list is shared too, so calls must not nest.
void SV_MergeLeafVisibility(const float eye[3], ModelNodeBase* node)
{
    Model* world = server_level.worldmodel;
    merge_pending.clear();
    for (;;) {
        // Negative contents mark a leaf, anything else a decision node; both casts in this loop
        // rest on that.
        while (node->contents >= 0) {
            ModelNode* decision = static_cast<ModelNode*>(node);
            const Plane* plane = decision->plane;
            // Plane types 0 to 2 lie across an axis, so one coordinate replaces the dot product.
            // With eye x at 100 and a plane at 95, d is 5 and both children are walked; with the
            // plane at 90, d is 10 and just the front is.
            float d = (plane->type < 3 ? eye[plane->type] : Math_DotProduct(eye, plane->normal)) - plane->dist;
            if (d > 8) {
                node = decision->children[0];
            } else if (d < -8) {
                node = decision->children[1];
            } else {
                // The front side first, all of it, then the back.
                merge_pending.push_back(decision->children[1]);
                node = decision->children[0];
            }
        }
        if (node->contents != CONTENTS_SOLID) {
            const uint8_t* row = Mod_LeafVisibility(static_cast<ModelLeaf*>(node), world);
            // Bytes past the map's own row would come from whatever map filled the row buffer last.
            const int row_bytes = std::min((world->numleafs + 7) >> 3, MAX_VIS_ROW);
            // With 100 leaves the row has 13 bytes while fat_bytes is 16; the last three bytes
            // stay zero.
            const int count = std::min(fat_bytes, row_bytes);
            for (int i = 0; i < count; ++i) fat_visibility[i] |= row[i];
        }
        if (merge_pending.empty()) return;
        // Taking the newest entry first finishes the deepest split before an outer one, the order
        // a recursive walk would have.
        node = merge_pending.back();
        merge_pending.pop_back();
    }
}

// Returns the static set itself, so the next call overwrites what an earlier caller still points
// to.
uint8_t* SV_BuildFatVisibility(const float eye[3])
{
    Model* world = server_level.worldmodel;
    // The family's count keeps three bytes of slack past the row; at the largest leaf count
    // that would pass the end of the set.
    fat_bytes = world ? std::min((world->numleafs + 31) / 8, SV_FAT_VISIBILITY_BYTES) : 0;
    if (fat_bytes < 0) fat_bytes = 0;
    // The whole array is cleared, not just fat_bytes of it, so nothing stays from the last eye or
    // from a larger map.
    std::memset(fat_visibility, 0, sizeof(fat_visibility));
    // Without a usable tree the set stays empty, and entities that depend on the leaf test are not
    // sent.
    if (world && world->nodes && world->numnodes > 0) SV_MergeLeafVisibility(eye, world->nodes);
    return fat_visibility;
}

int SV_FatVisibilityBytes() { return fat_bytes; }

// True when one of the leaves the entity touches is in the set. Leaf number 10 is bit 2 of byte 1.
// Numbers beyond the bytes in use are passed over, and an entity linked to no leaf is not visible.
static bool InFatVisibility(const Edict* entity)
{
    for (int i = 0; i < entity->num_leafs; ++i) {
        int leaf = entity->leafnums[i];
        if (leaf >= 0 && leaf < fat_bytes * 8 && (fat_visibility[leaf >> 3] & (1 << (leaf & 7)))) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Entity updates

static Model* PictureModel(int model_index)
{
    // The range check comes before the array read; index 0 means no model.
    if (model_index < 1 || model_index > 255) return nullptr;
    Model* model = server_level.models[model_index];
    // A model still marked needload is refused whatever its type says. The answer decides two
    // things: exemption from the visibility test and whether pointer events run.
    return model && !model->needload && model->type == mod_picture ? model : nullptr;
}

// Read once per encoding and handed to the mask as well, so the mask bits and the floats written
// after them come from the same values.
struct EntityRender {
    float alpha, scale, glow_size, glow[3];
};

static EntityRender RenderValues(Edict* entity)
{
    EntityRender r{};
    r.alpha = OptionalFloat(entity, pr_optional.alpha, 1.0f);
    float renderamt = OptionalFloat(entity, pr_optional.renderamt, 0.0f);
    // A nonzero renderamt replaces alpha: 128 gives about 0.5, and 255 gives exactly 1, which
    // UpdateMask leaves out. At 0 the alpha field stands.
    if (renderamt != 0) r.alpha = renderamt / 255;
    r.scale = OptionalFloat(entity, pr_optional.scale, 1.0f);
    // Clamped rather than dropped: a scale of 10 goes out as 4, while unclamped it would fail the
    // range test in UpdateMask and not be sent at all.
    if (r.scale > 4) r.scale = 4;
    r.glow_size = OptionalFloat(entity, pr_optional.glow_size, 0.0f);
    if (r.glow_size > 1024) r.glow_size = 1024;
    r.glow[0] = OptionalFloat(entity, pr_optional.glow_red, 0.0f);
    r.glow[1] = OptionalFloat(entity, pr_optional.glow_green, 0.0f);
    r.glow[2] = OptionalFloat(entity, pr_optional.glow_blue, 0.0f);
    return r;
}

// The mask against the render values already read, so that an encoding reads them once.
static uint32_t UpdateMask(Edict* entity, int number, const EntityRender& r)
{
    const EntityFields* v = entity->v;
    const EntityBaseline& base = entity->baseline;
    // Set in every update: it tells the client that this byte opens an entity update and not
    // another server message.
    uint32_t bits = U_SIGNAL;

    static const uint32_t origin_bits[3] = {U_ORIGIN1, U_ORIGIN2, U_ORIGIN3};
    static const uint32_t angle_bits[3] = {U_ANGLE1, U_ANGLE2, U_ANGLE3};
    for (int i = 0; i < 3; ++i) {
        // Measured from the baseline, not from what was last sent, so ignored differences of up to
        // 0.1 cannot add up over frames.
        float moved = v->origin[i] - base.origin[i];
        if (moved < -0.1f || moved > 0.1f) bits |= origin_bits[i];
        if (v->angles[i] != base.angles[i]) bits |= angle_bits[i];
    }
    // A flag alone; the encoder writes no bytes for it.
    if (v->movetype == MOVETYPE_STEP) bits |= U_NOLERP;
    // A field equal to its baseline is left out and the client uses its own copy of the baseline,
    // so no update depends on an earlier one having arrived.
    if (static_cast<float>(base.modelindex) != v->modelindex) bits |= U_MODEL;
    if (static_cast<float>(base.frame) != v->frame) bits |= U_FRAME;
    if (static_cast<float>(base.colormap) != v->colormap) bits |= U_COLORMAP;
    if (static_cast<float>(base.skin) != v->skin) bits |= U_SKIN;
    if (static_cast<float>(base.effects) != v->effects) bits |= U_EFFECTS;

    if (r.alpha < 1) bits |= U_ALPHA;
    // A scale of 0 or less is left out.
    if (r.scale > 0 && r.scale <= 4) bits |= U_SCALE;
    // An absent glow_size reads as 0 and passes this test, so all four floats are written unless
    // the program sets a negative size.
    if (r.glow_size >= 0) bits |= U_GLOWSIZE | U_GLOWRED | U_GLOWGREEN | U_GLOWBLUE;
    // Compares the high bytes alone: frame 259 against a baseline of 3 gives 1 against 0, and the
    // encoder adds that 1 at the end.
    if (((base.frame >> 8) & 0xff) != ((PR_FloatToInt(v->frame) >> 8) & 0xff)) bits |= U_FRAME2;
    if (number >= 256) bits |= U_LONGENTITY;

    // These tests must follow all the field bits, since they ask whether a further mask byte is
    // needed. A mask of 0x10080 passes the first two and fails the third, so three mask bytes are
    // written.
    if (bits >= 0x100) bits |= U_MOREBITS;
    if (bits >= 0x10000) bits |= U_EXTEND1;
    if (bits >= 0x1000000) bits |= U_EXTEND2;
    return bits;
}

uint32_t SV_EntityUpdateMask(Edict* entity, int number) { return UpdateMask(entity, number, RenderValues(entity)); }

// The order of the writes is the wire format: the client reads the fields in this order, guided by
// the mask alone. A field added or moved here must be matched there.
int SV_EncodeEntityUpdate(Edict* entity, int number, uint8_t out[SV_MAX_ENTITY_UPDATE])
{
    SizeBuf msg = LocalBuffer(out, SV_MAX_ENTITY_UPDATE);
    const EntityFields* v = entity->v;
    const EntityRender r = RenderValues(entity);
    const uint32_t bits = UpdateMask(entity, number, r);

    Message_WriteByte(&msg, bits & 0xff);
    if (bits & U_MOREBITS) Message_WriteByte(&msg, (bits >> 8) & 0xff);
    if (bits & U_EXTEND1) Message_WriteByte(&msg, (bits >> 16) & 0xff);
    if (bits & U_EXTEND2) Message_WriteByte(&msg, (bits >> 24) & 0xff);

    // The same bit tells the client the width of the number; entity 256 is the first to need the
    // short.
    if (bits & U_LONGENTITY)
        Message_WriteShort(&msg, number);
    else
        Message_WriteByte(&msg, number);

    if (bits & U_MODEL) Message_WriteByte(&msg, PR_FloatToInt(v->modelindex));
    if (bits & U_FRAME) Message_WriteByte(&msg, PR_FloatToInt(v->frame));
    if (bits & U_COLORMAP) Message_WriteByte(&msg, PR_FloatToInt(v->colormap));
    if (bits & U_SKIN) Message_WriteByte(&msg, PR_FloatToInt(v->skin));
    if (bits & U_EFFECTS) Message_WriteByte(&msg, PR_FloatToInt(v->effects));

    // Origin and angle alternate axis by axis, as the client reads them.
    if (bits & U_ORIGIN1) Message_WriteCoord(&msg, v->origin[0]);
    if (bits & U_ANGLE1) Message_WriteAngle(&msg, v->angles[0]);
    if (bits & U_ORIGIN2) Message_WriteCoord(&msg, v->origin[1]);
    if (bits & U_ANGLE2) Message_WriteAngle(&msg, v->angles[1]);
    if (bits & U_ORIGIN3) Message_WriteCoord(&msg, v->origin[2]);
    if (bits & U_ANGLE3) Message_WriteAngle(&msg, v->angles[2]);

    if (bits & U_ALPHA) Message_WriteFloat(&msg, r.alpha);
    if (bits & U_SCALE) Message_WriteFloat(&msg, r.scale);
    if (bits & U_GLOWSIZE) Message_WriteFloat(&msg, r.glow_size);
    if (bits & U_GLOWRED) Message_WriteFloat(&msg, r.glow[0]);
    if (bits & U_GLOWGREEN) Message_WriteFloat(&msg, r.glow[1]);
    if (bits & U_GLOWBLUE) Message_WriteFloat(&msg, r.glow[2]);

    if (bits & U_FRAME2) Message_WriteByte(&msg, (PR_FloatToInt(v->frame) >> 8) & 0xff);
    return msg.cursize;
}

// Entities the game can lose from a crowded frame without harm.
static bool Expendable(Edict* entity, const char* model_name)
{
    // The nine characters compared are a prefix, so "progs/zombie.mdl" matches too.
    return !std::strcmp(PR_PeekString(entity->v->classname), "spike") || !std::strncmp(model_name, "progs/zom", 9) ||
           !std::strncmp(model_name, "progs/gib", 9);
}

void SV_WriteEntityUpdates(Edict* player, SizeBuf* message)
{
    float eye[3];
    for (int i = 0; i < 3; ++i) eye[i] = player->v->origin[i] + player->v->view_ofs[i];
    // Must come before the walk: InFatVisibility reads the shared set, which may still hold
    // another player's view.
    SV_BuildFatVisibility(eye);

    // The two client fields tested below hold references in the program's own form, so the player
    // is converted once to match them.
    const int32_t player_ref = EDICT_TO_PROG(player);
    const uint32_t generation = frame_generation;
    for (int e = 1; e < server_level.num_edicts; ++e) {
        Edict* entity = EDICT_NUM(e);
        FrameEntity& frame = frame_entities[e];
        // The player's own entity skips every filter: its client is sent it even with no model.
        if (entity != player) {
            if (entity->v->modelindex == 0) continue;
            // In generation 0 the first half is true, so the name is looked up each time and the
            // stamp written is 0 as well.
            if (!generation || frame.named_generation != generation) {
                frame.named = PR_PeekString(entity->v->model)[0] != 0;
                frame.named_generation = generation;
            }
            if (!frame.named) continue;
            ProgsWord* only_not = ED_OptionalField(entity, pr_optional.nodrawtoclient);
            if (only_not && only_not->i == player_ref) continue;
            ProgsWord* only = ED_OptionalField(entity, pr_optional.drawonlytoclient);
            // A reference of 0 means no restriction; otherwise everyone but the named client is
            // passed over.
            if (only && only->i && only->i != player_ref) continue;
            // Picture models are sent wherever the eye is, without a leaf test.
            if (!PictureModel(PR_FloatToInt(entity->v->modelindex)) && !InFatVisibility(entity)) continue;
        }

        const int room = message->maxsize - message->cursize;
        // Under 16 free bytes nothing more is written: expendable entities are passed over, and
        // the first other one ends the walk. The limit of 8 merely adds the second message.
        if (room < SV_ENTITY_ROOM) {
            Console_Printf("packet overflow\n");
            if (entity->v->modelindex != 0 && Expendable(entity, PR_PeekString(entity->v->model))) continue;
            if (room < SV_ENTITY_ROOM_HEAVY) Console_Printf("packet overflow..heavy level\n");
            return;
        }

        if (mod_showbbox.value != 0) SV_ShowEntityBox(entity);

        // The bytes depend on the edict and its number, not on the receiver, which is what lets
        // all clients of a flush share them.
        if (!generation || frame.update_generation != generation) {
            frame.length = static_cast<uint8_t>(SV_EncodeEntityUpdate(entity, e, frame.update));
            frame.update_generation = generation;
        }
        const uint8_t* update = frame.update;
        const int length = frame.length;
        // A cut update would leave the client reading the rest of the datagram as entity
        // fields; one that does not fit whole ends the walk instead.
        if (length > room) {
            // Reached when the first room test passed but the update is longer, say 20 bytes free
            // and an update of 30.
            Console_Printf("packet overflow\n");
            return;
        }
        SZ_AppendBytes(message, update, length);
    }
}

// ---------------------------------------------------------------------------------------------
// The player's status

static int LowestSetBit(int value)
{
    // 12 gives 2. A value of 0 also ends at 0, the same answer as for bit 0. The unsigned cast
    // lets bit 31 be tested like the others.
    for (int bit = 0; bit < 32; ++bit)
        if (static_cast<unsigned int>(value) & (1u << bit)) return bit;
    return 0;
}

// Writes the status and uses up part of it: damage and fixangle are cleared once written, so a
// second call in the same frame would no longer send them.
void SV_WriteClientStatus(Edict* player, SizeBuf* message)
{
    EntityFields* v = player->v;

    if (v->dmg_take != 0 || v->dmg_save != 0) {
        Edict* inflictor = PROG_TO_EDICT(v->dmg_inflictor);
        Message_WriteByte(message, svc_damage);
        Message_WriteByte(message, PR_FloatToInt(v->dmg_save));
        Message_WriteByte(message, PR_FloatToInt(v->dmg_take));
        // The middle of the inflictor's box, as its origin need not be there: with origin 100,
        // mins -24 and maxs 32 the result is 104.
        for (int i = 0; i < 3; ++i)
            Message_WriteCoord(message, inflictor->v->origin[i] + 0.5f * (inflictor->v->mins[i] + inflictor->v->maxs[i]));
        v->dmg_take = 0;
        v->dmg_save = 0;
    }

    // Stands ahead of the mask, which tests idealpitch.
    SV_UpdateIdealPitch(player);

    if (v->fixangle != 0) {
        Message_WriteByte(message, svc_setangle);
        for (int i = 0; i < 3; ++i) Message_WriteAngle(message, v->angles[i]);
        v->fixangle = 0;
    }

    // Items and weapon are written without a test below, so their bits are set from the start. The
    // other bits must match the conditional writes exactly, or the client misreads the rest.
    int bits = SU_ITEMS | SU_WEAPON;
    if (v->view_ofs[2] != DEFAULT_VIEWHEIGHT) bits |= SU_VIEWHEIGHT;
    if (v->idealpitch != 0) bits |= SU_IDEALPITCH;
    if (PR_FloatToInt(v->flags) & FL_ONGROUND) bits |= SU_ONGROUND;
    if (v->waterlevel >= 2) bits |= SU_INWATER;
    for (int i = 0; i < 3; ++i) {
        // The shift relies on the punch bits of the three axes being neighbours, and the velocity
        // bits likewise.
        if (v->punchangle[i] != 0) bits |= SU_PUNCH1 << i;
        if (v->velocity[i] != 0) bits |= SU_VELOCITY1 << i;
    }
    if (v->weaponframe != 0) bits |= SU_WEAPONFRAME;
    if (v->armorvalue != 0) bits |= SU_ARMOR;

    // The free high bits carry one of two extras: items2 from bit 23 up when the program has that
    // field, else serverflags from bit 28 up. A serverflags of 1 becomes 0x10000000. The
    // arithmetic is unsigned, so bits shifted past 31 just fall away.
    uint32_t items = static_cast<uint32_t>(PR_FloatToInt(v->items));
    if (ProgsWord* items2 = ED_OptionalField(player, pr_optional.items2))
        items |= static_cast<uint32_t>(PR_FloatToInt(items2->f)) << 23;
    else
        items |= static_cast<uint32_t>(PR_FloatToInt(pr_global_struct->serverflags)) << 28;

    Message_WriteByte(message, svc_clientdata);
    Message_WriteShort(message, bits);
    if (bits & SU_VIEWHEIGHT) Message_WriteChar(message, PR_FloatToInt(v->view_ofs[2]));
    if (bits & SU_IDEALPITCH) Message_WriteChar(message, PR_FloatToInt(v->idealpitch));
    for (int i = 0; i < 3; ++i) {
        if (bits & (SU_PUNCH1 << i)) Message_WriteChar(message, PR_FloatToInt(v->punchangle[i]));
        // Sent in steps of 16 units to fit a signed byte: a velocity of 320 goes out as 20.
        if (bits & (SU_VELOCITY1 << i)) Message_WriteChar(message, PR_FloatToInt(v->velocity[i] / 16));
    }
    Message_WriteLong(message, static_cast<int>(items));
    if (bits & SU_WEAPONFRAME) Message_WriteByte(message, PR_FloatToInt(v->weaponframe));
    if (bits & SU_ARMOR) Message_WriteByte(message, PR_FloatToInt(v->armorvalue));
    Message_WriteByte(message, SV_ModelIndex(PR_GetString(v->weaponmodel)));
    Message_WriteShort(message, PR_FloatToInt(v->health));
    Message_WriteByte(message, PR_FloatToInt(v->currentammo));
    Message_WriteByte(message, PR_FloatToInt(v->ammo_shells));
    Message_WriteByte(message, PR_FloatToInt(v->ammo_nails));
    Message_WriteByte(message, PR_FloatToInt(v->ammo_rockets));
    Message_WriteByte(message, PR_FloatToInt(v->ammo_cells));
    // The client reads the weapon byte in every edition, so a weapon without a bit still
    // sends one (0).
    const int weapon = PR_FloatToInt(v->weapon);
    // Outside the standard edition a weapon value of 32 is sent as its bit number, 5.
    Message_WriteByte(message, COM_StandardEdition ? weapon : LowestSetBit(weapon));
}

// ---------------------------------------------------------------------------------------------
// Sending

bool SV_SendClientUpdate(ClientSlot* client)
{
    uint8_t buffer[MAX_DATAGRAM];
    SizeBuf msg = LocalBuffer(buffer, MAX_DATAGRAM);

    Message_WriteByte(&msg, svc_time);
    Message_WriteFloat(&msg, static_cast<float>(server_level.time));

    // The status goes first because the entity walk may use up whatever room is left.
    SV_WriteClientStatus(client->edict, &msg);
    SV_WriteEntityUpdates(client->edict, &msg);

    // The shared datagram goes in whole or not at all for this client. It is not reset here, as
    // the next clients need it too.
    if (msg.cursize + server_level.datagram.cursize < MAX_DATAGRAM)
        SZ_AppendBytes(&msg, server_level.datagram.data, server_level.datagram.cursize);

    // -1 means the connection has failed. The false result makes the flush leave this slot at
    // once.
    if (NET_SendUnreliable(client->netconnection, &msg) == -1) {
        DropClient(client, true);
        return false;
    }
    return true;
}

void SV_SendKeepalive(ClientSlot* client)
{
    uint8_t buffer[4];
    SizeBuf msg = LocalBuffer(buffer, sizeof(buffer));
    Message_WriteByte(&msg, svc_nop);
    if (NET_SendUnreliable(client->netconnection, &msg) == -1) DropClient(client, true);
    // Restarts the wait that SV_FlushClientMessages measures before the next keep-alive.
    client->last_message_time = Host_RealTime;
}

void SV_SendFragsAndReliable()
{
    ServerSession& svs = server_session;
    if (!svs.clients) return;
    for (int i = 0; i < svs.maxclients; ++i) {
        ClientSlot* client = &svs.clients[i];
        const int frags = SV_ClientFrags(client);
        // old_frags holds the count last announced, so a score costs bandwidth only when it
        // changes. The slot itself need not be active for its change to be told to the others.
        if (client->old_frags == frags) continue;
        for (int j = 0; j < svs.maxclients; ++j) {
            ClientSlot* other = &svs.clients[j];
            if (!other->active) continue;
            Message_WriteByte(&other->message, svc_updatefrags);
            Message_WriteByte(&other->message, i);
            Message_WriteShort(&other->message, frags);
        }
        // Set after the inner loop, once every active client has the new count queued.
        client->old_frags = frags;
    }

    for (int j = 0; j < svs.maxclients; ++j) {
        ClientSlot* other = &svs.clients[j];
        if (other->active)
            SZ_AppendBytes(&other->message, server_level.reliable_datagram.data, server_level.reliable_datagram.cursize);
    }
    // Emptied only after each active client has its copy; otherwise the same broadcast would be
    // queued again next frame.
    SZ_Reset(&server_level.reliable_datagram);
}

// A raw write that found the datagram full drops the rest of that frame's writes (so no tail of
// a message goes out alone); the new frame's datagram takes them again.
void SV_ResetDatagram()
{
    SZ_Reset(&server_level.datagram);
    server_level.datagram.overflowed = 0;
}

// The order matters. Frags and the reliable broadcast are queued first so that they can leave in
// this pass, then each client is served, and the entity upkeep comes last because it changes
// fields the updates are made from.
void SV_FlushClientMessages()
{
    // Needs a name: an unnamed temporary would end the generation at once instead of at the end of
    // the function.
    FrameReuse reuse;
    SV_SendFragsAndReliable();

    ServerSession& svs = server_session;
    // With no client array the loop is skipped, but the upkeep still runs.
    for (int i = 0; svs.clients && i < svs.maxclients; ++i) {
        ClientSlot* client = &svs.clients[i];
        if (!client->active) continue;
        server_current_client = client;

        // A spawned client gets a datagram every frame. One still signing on gets only keep-alives
        // until send_signon is set, and then its reliable message below.
        if (client->spawned) {
            if (!SV_SendClientUpdate(client)) continue;
        } else if (!client->send_signon) {
            if (Host_RealTime - client->last_message_time > SV_KEEPALIVE_SECONDS) SV_SendKeepalive(client);
            continue;
        }

        // An overflowed reliable message has lost data the client cannot do without, so the client
        // is dropped rather than sent the remainder.
        if (client->message.overflowed) {
            DropClient(client, true);
            client->message.overflowed = 0;
            continue;
        }
        if (!client->message.cursize && !client->drop_asap) continue;
        // When the connection is not ready the message stays queued and grows until a later frame.
        // A requested drop waits here as well.
        if (!NET_CanSendReliable(client->netconnection)) continue;
        if (client->drop_asap) {
            DropClient(client, false);
            continue;
        }
        if (NET_SendMessage(client->netconnection, &client->message) == -1) DropClient(client, true);
        SZ_Reset(&client->message);
        client->last_message_time = Host_RealTime;
        // One reliable message per request: afterwards a client still signing on falls back to
        // keep-alives.
        client->send_signon = 0;
    }

    SV_FinishEntityFrame();
}

// ---------------------------------------------------------------------------------------------
// Per-frame entity upkeep

// Only a listen server's own client registers the variable; a dedicated server has no flies.
static bool FliesWanted()
{
    const Cvar* flies = Cvar_Lookup("r_efflies");
    return flies && flies->value == 2;
}

void SV_FinishEntityFrame()
{
    const bool flies = FliesWanted();
    for (int e = 1; e < server_level.num_edicts; ++e) {
        Edict* entity = EDICT_NUM(e);
        EntityFields* v = entity->v;

        // Bit value 2 lasts a single frame: it is cleared once all clients have been served, so
        // effects 10 becomes 8. This is done for freed edicts too.
        v->effects = static_cast<float>(PR_FloatToInt(v->effects) & ~2);

        // A freed edict keeps its fields; fading it again would free it again every frame
        // and its free time would never age enough for the slot to be reused. Nothing else
        // of the upkeep concerns it either.
        if (entity->free) continue;
        ProgsWord* alpha = ED_OptionalField(entity, pr_optional.alpha);
        // An alpha of 0 counts as unset and starts the fade at 1. Each call takes off 0.01, so the
        // edict is freed after roughly a hundred frames; the speed follows the frame rate, not the
        // clock.
        if (v->autovanish == 23 && alpha) {
            if (alpha->f == 0)
                alpha->f = 1;
            else if (alpha->f > 0.02f)
                alpha->f -= 0.01f;
            else
                ED_Free(entity);
        }

        ProgsWord* anim = ED_OptionalField(entity, pr_optional.autoanimagic);
        if (anim && anim->f != 0) {
            // The animation runs backwards and wraps: with autoanimagic 5 and a low frame of 2 the
            // frames are 5, 4, 3, 2, then 5 again.
            const float low = static_cast<float>(PR_FloatToInt(OptionalFloat(entity, pr_optional.autoanimagic_lowframe, 0)));
            if (low < v->frame)
                v->frame -= 1;
            else
                v->frame = anim->f;
        }

        if (flies && v->health < 0) {
            const int r = Platform_Random();
            // A draw of 131 gives 1.999 and passes, 132 gives 2.014 and does not. The bit set here
            // is not the one cleared above, so this upkeep leaves it on.
            if (r * 0.015259255f < 2) v->effects = static_cast<float>(PR_FloatToInt(v->effects) | 1);
        }

        if (PictureModel(PR_FloatToInt(v->modelindex))) SV_RunPictureModelEvents(entity);
    }
}

// `function` picks which of the edict's function fields is called; an edict without that function
// gets no event. Group and code reach the program through two trace globals, so they have to be
// set before it runs.
static void PointerEvent(Edict* entity, func_t EntityFields::*function, float group, float code)
{
    const func_t fn = entity->v->*function;
    if (!fn) return;
    pr_global_struct->trace_fraction = group;
    pr_global_struct->trace_inopen = code;
    PR_ExecuteProgram(fn);
}

// Turns pointer and button state into events by comparing it with the last frame's, kept in the
// edict's button0: 1 for pointer inside, 2 for the first button, 4 for the second.
void SV_RunPictureModelEvents(Edict* entity)
{
    const EntityFields* v = entity->v;
    const float x = SV_PointerPosition[0], y = SV_PointerPosition[1];
    // absmax serves as a size added to the origin: origin 10 and absmax 50 cover x from 10 to 60.
    // The borders themselves are outside.
    const bool inside = v->origin[0] < x && x < v->origin[0] + v->absmax[0] && v->origin[1] < y && y < v->origin[1] + v->absmax[1];
    const bool button1 = Keys_Down[KEY_MOUSE1];
    const bool button2 = Keys_Down[KEY_MOUSE2];
    const int old = PR_FloatToInt(v->button0);
    int state = 0;

    if (inside) {
        // Sent on entry only; while the pointer stays, bit 1 of the old state holds it back.
        if (!(old & 1)) PointerEvent(entity, &EntityFields::touch, 1, 1);
        state |= 1;
        if (button1) {
            if (!(old & 2)) PointerEvent(entity, &EntityFields::use, 2, 2);
            state |= 2;
        } else {
            // Repeats every frame while the pointer is inside with the first button up. In the
            // frame of a release it comes first, followed by the release event.
            PointerEvent(entity, &EntityFields::use, 8, 4);
            if (old & 2) PointerEvent(entity, &EntityFields::use, 2, 8);
        }
        if (button2) {
            if (!(old & 4)) PointerEvent(entity, &EntityFields::use, 4, 32);
            state |= 4;
        } else if (old & 4) {
            PointerEvent(entity, &EntityFields::use, 4, 64);
        }
    } else {
        // Leaving ends whatever was going on, held buttons included, and state stays 0. For the
        // first button the code is 4 here, against 8 for a release inside.
        if (old & 1) PointerEvent(entity, &EntityFields::touch, 1, 256);
        if (old & 2) PointerEvent(entity, &EntityFields::use, 2, 4);
        if (old & 4) PointerEvent(entity, &EntityFields::use, 4, 64);
    }
    // Stored after the handlers have run, so a value they put in button0 is overwritten.
    entity->v->button0 = static_cast<float>(state);
}

void SV_ShowEntityBox(Edict* entity)
{
    const float* lo = entity->v->absmin;
    const float* hi = entity->v->absmax;
    // Corner k takes the high value on axis i when bit i of k is set; an edge joins two
    // corners one bit apart.
    for (int k = 0; k < 8; ++k) {
        for (int axis = 0; axis < 3; ++axis) {
            // Starting only from the corner with the low value draws each of the 12 edges once.
            // Corner 5 has bits 0 and 2 set, so it starts one edge, along axis 1 to corner 7.
            if (k & (1 << axis)) continue;
            const int other = k | (1 << axis);
            float a[3], b[3];
            for (int i = 0; i < 3; ++i) {
                a[i] = (k & (1 << i)) ? hi[i] : lo[i];
                b[i] = (other & (1 << i)) ? hi[i] : lo[i];
            }
            box_line_drawer(a, b);
        }
    }
}
