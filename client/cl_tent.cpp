/*
 * Turns temporary-entity messages from the server into one-off particles, lights and sounds, and
 * into two kinds of lasting state: beams and static emitters. CL_ParseTEnt reads a message and
 * either fires its effect at once or fills a slot in cl_beams or cl_staticfx.
 * CL_UpdateTempEntities then runs per frame, drawing unexpired beams as chains of pooled entities
 * and lightning segments, and afterwards running and ageing the emitters. CL_InitTempEntities has
 * to come first, since the sound handles and bolt models are null until it fills them. Both slot
 * tables have a fixed size, and whatever finds no slot is dropped with a console message.
 */
#include "client/cl_tent.h"

#include "client/cl_fx.h"
#include "client/cl_main.h"
#include "client/cl_trace.h"
#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/host_error.h"
#include "core/message.h"
#include "models/model.h"
#include "renderer/gl_lines.h"
#include "renderer/gl_rmain.h"
#include "platform/random.h"
#include "sound/sound.h"

#include <cmath>
#include <cstring>

// A slot is free when its model is null or its endtime has passed, so expired beams are never
// cleared, just reused by StoreBeam.
Beam cl_beams[CL_MAX_BEAMS];
StaticFXEmitter cl_staticfx[CL_MAX_STATICFX];
// client_visible_entities holds pointers into this array, so an entry must stay untouched until
// the frame's visible list has been used.
ClientEntity cl_temp_entities[CL_MAX_TEMP_ENTITIES];
int cl_num_temp_entities;

namespace {

// Indexes both tent_sound_names and tent_sounds, so the order here must match the order of the
// names, and SND_COUNT must stay last.
enum TentSound {
    SND_WIZHIT,
    SND_KNIGHTHIT,
    SND_TINK1,
    SND_RIC1,
    SND_RIC2,
    SND_RIC3,
    SND_REXP3,
    SND_LHIT,
    SND_LSTART,
    SND_THUNDER,
    SND_DLAND,
    SND_BOSSOUT,
    SND_FOOT1,
    SND_FOOT2,
    SND_COUNT
};

const char* const tent_sound_names[SND_COUNT] = {
    "wizard/hit.wav",     "hknight/hit.wav",       "weapons/tink1.wav", "weapons/ric1.wav",
    "weapons/ric2.wav",   "weapons/ric3.wav",      "weapons/r_exp3.wav", "weapons/lhit.wav",
    "weapons/lstart.wav", "ambience/thunder1.wav", "demon/dland2.wav",  "boss1/out1.wav",
    "autofoot.wav",       "autofot2.wav",
};
sfx_t* tent_sounds[SND_COUNT];
// Slots 0, 1 and 2 serve message types 5, 6 and 9.
Model* bolt_models[3];

const float zero_vector[3] = {0, 0, 0};

// Random draws as the effect tables use them.
int R15() { return Platform_Random() & 0x7fff; }
// Both ends are included: a draw of 0 gives 0 and a draw of 32767 gives exactly 1.
float Unit() { return static_cast<float>(R15()) / 32767.0f; }
float Percent() { return static_cast<float>(R15()) * 100.0f / 32767.0f; }

float Now() { return static_cast<float>(client_level.time); }

void PlaySound(int which, const float* point)
{
    cl_fx.StartSound(tent_sound_names[which], tent_sounds[which], -1, 0, point, 1, 1);
}

// The die argument is a duration in seconds, turned here into a time on the level clock. Callers
// that name no colour get orange.
void Light(const float* point, float radius, float die, float decay, float r = 1.0f, float g = 0.5f, float b = 0.25f)
{
    DynamicLight* light = CL_NewDynamicLight(0);
    memcpy(light->origin, point, sizeof(light->origin));
    light->radius = radius;
    light->die = Now() + die;
    light->decay = decay;
    light->color[0] = r;
    light->color[1] = g;
    light->color[2] = b;
}

// The emitter an impact leaves behind, only while the extra effects are on.
void ImpactEmitter(const float* point, int kind)
{
    // Rule 3 with a value of 1 and 43 seconds takes about 1/43 off the value per frame at first,
    // so the emitter falls below 0.1 after roughly 98 frames, not after 43 seconds, unless frames
    // are very slow.
    if (extra_fx.value) CL_AddStaticFX(point, point, kind, 3, 43, 1, 2);
}

void Ricochet(const float* point)
{
    // Four impacts in five only tink. The rest pick a ricochet from two random bits: 1 and 2
    // choose the first two sounds, while 0 and 3 both choose the third, which is therefore heard
    // twice as often as either.
    if (Platform_Random() % 5) {
        PlaySound(SND_TINK1, point);
        return;
    }
    int r = Platform_Random() & 3;
    PlaySound(r == 1 ? SND_RIC1 : r == 2 ? SND_RIC2 : SND_RIC3, point);
}

void ReadPoint(float* point)
{
    for (int i = 0; i < 3; ++i) point[i] = Message_ReadCoord();
}

// A beam model named by the server: refused when it could not be a name under the game
// directories, and a missing one only loses the beam.
Model* BeamModel(const char* name)
{
    if (strlen(name) > 255 || !COM_IsSafeRelativePath(name)) {
        Console_Printf("CL_ParseTEnt: beam model %s not found\n", name[0] ? name : "\"\"");
        return nullptr;
    }
    // Every new name would keep a record of the model table for good, and a full table ends
    // the program: a server naming missing models must cost nothing.
    Model* model = nullptr;
    if (CL_KnownModel(name) || (Mod_Room() > 0 && COM_FileExists(name)))
        model = Mod_FindAndLoad(name, 0);
    if (!model) Console_Printf("CL_ParseTEnt: beam model %s not found\n", name);
    return model;
}

struct BeamBody {
    int entity;
    float start[3];
    float end[3];
};

// Does not test for a short message itself. Callers check Message_BadRead before they store the
// body.
void ReadBeamBody(BeamBody* body)
{
    body->entity = Message_ReadShort();
    ReadPoint(body->start);
    ReadPoint(body->end);
}

// Keeps one beam per entity: a new message for the same entity overwrites the running beam, and
// only an entity without a slot takes a free one. A null model leaves the table as it was, so an
// older beam of that entity runs out by itself.
void StoreBeam(const BeamBody& body, Model* model, int flags)
{
    if (!model) return;
    Beam* slot = nullptr;
    for (Beam& beam : cl_beams) {
        // Expired and cleared slots match too. After CL_ClearTempEntities each slot holds entity
        // 0, so a beam of entity 0 lands in the first slot through this test.
        if (beam.entity == body.entity) {
            slot = &beam;
            break;
        }
    }
    if (!slot) {
        for (Beam& beam : cl_beams) {
            if (!beam.model || beam.endtime < client_level.time) {
                slot = &beam;
                break;
            }
        }
    }
    if (!slot) {
        Console_Printf("beam list overflow!\n");
        return;
    }
    slot->entity = body.entity;
    slot->model = model;
    // A beam lives 0.2 seconds, so a lasting one has to be sent again before that time is up.
    slot->endtime = Now() + 0.2f;
    slot->flags = flags;
    memcpy(slot->start, body.start, sizeof(slot->start));
    memcpy(slot->end, body.end, sizeof(slot->end));
}

// Lightning from start to end: segments of random length, each drawn with a chance of 1 in 10,
// then one more to the end of the walk.
void Lightning(const float* start, const float* end)
{
    float dir[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    float remaining = Math_NormalizeVector(dir);
    float position[3] = {start[0], start[1], start[2]};
    float segment[3] = {start[0], start[1], start[2]};
    while (remaining > 0) {
        // Steps run from 2 to 160 units. The last one may pass the end point, because the loop
        // stops only once nothing remains: with 100 units to go, a step of 160 ends 60 units
        // beyond.
        int step = 2 + R15() * 158 / 32767;
        for (int i = 0; i < 3; ++i) position[i] += step * dir[i];
        // The segment start moves only when something is drawn, so skipped steps are merged and
        // the next segment spans the whole gap since the last one.
        if (Percent() < 10) {
            cl_fx.Particle_ElectricSegment(position, segment);
            memcpy(segment, position, sizeof(segment));
        }
        remaining -= static_cast<float>(step);
    }
    cl_fx.Particle_ElectricSegment(segment, position);
}

// A kind with no case here draws nothing, yet its emitter keeps its slot and is aged like the
// others.
void RunEmitterKind(StaticFXEmitter& fx)
{
    const float* p = fx.origin;
    float v = fx.value;
    switch (fx.kind) {
    case 1: cl_fx.Particle_FireBurst(p, v); break;
    case 2: cl_fx.Particle_FireballBurst(p, v); break;
    case 4: cl_fx.Particle_ShockRing(p, v); break;
    case 5: cl_fx.Particle_ExpandingRing(p, v); break;
    case 7: cl_fx.Particle_BlackSmokeBurst(p, v); break;
    case 8:
        if (Platform_Random() & 1) cl_fx.Particle_TrailingExplosion(p);
        break;
    case 9:
        // The three draws are independent and made each frame: about 18, 1 and 0.2 percent.
        if (1 + 109 * Unit() > 90) cl_fx.Particle_ZingCrackle(p);
        if (1 + 999 * Unit() > 990) cl_fx.Particle_FocusBurst(p);
        if (1000 * Unit() > 998) cl_fx.Particle2_WhiteSparks(p);
        break;
    case 10:
        if (1 + 999 * Unit() > 980) cl_fx.Particle_ImpactSparks(p, zero_vector);
        break;
    case 11:
        for (int n = 0; n < 3; ++n) {
            // The reach grows with the value: between 10 and 100 units at a value of 1, between 10
            // and 50 at 0.5. Each coordinate of the far end then lies within that radius of the
            // origin.
            int radius = Math_FloatToInt(10 + Unit() * (100 * v - 10));
            float q[3];
            for (int i = 0; i < 3; ++i) q[i] = p[i] + 2.0f * radius * Unit() - radius;
            cl_fx.Particle_ElectricSegment(p, q);
            if (100 * Unit() < 2) CL_ZigzagLine(p, q);
        }
        break;
    default:
        break;
    }
}

// Rules decide how a slot is freed: 2 by the clock, 5 after a single frame, 3, 4 and 6 once the
// value shrinks below 0.1. Under any other rule, such as 1, the emitter stays until
// CL_ClearStaticFX.
void AgeEmitter(StaticFXEmitter& fx)
{
    // Since fx.time is the expiry time, this is the distance to expiry, not the age. The added
    // 0.001 keeps the divisions below away from zero.
    float since = std::fabs(static_cast<float>(client_level.time) - fx.time) + 0.001f;
    switch (fx.rule) {
    case 2:
        if (client_level.time > fx.time) fx.inuse = 0;
        break;
    case 3:
        // The loss is per frame and speeds up as expiry nears. Less than a second from it the
        // divisor is below 1, which takes the value under zero and frees the slot.
        fx.value -= fx.value / since;
        if (fx.value < 0.1f) fx.inuse = 0;
        break;
    case 4:
        fx.value -= 0.1f;
        if (fx.value < 0.1f) fx.inuse = 0;
        break;
    case 5:
        fx.inuse = 0;
        break;
    case 6:
        // Shrinks a tenth as fast as rule 3 for the same time left.
        fx.value -= 0.1f * fx.value / since;
        if (fx.value < 0.1f) fx.inuse = 0;
        break;
    default:
        break;
    }
}

void RunEmitters()
{
    // With the setting off, emitters neither draw nor age. Rule 2 still follows the clock, so one
    // that expired meanwhile goes after its next run.
    if (!r_staticfx.value) return;
    for (StaticFXEmitter& fx : cl_staticfx) {
        if (!fx.inuse) continue;
        // Drawing comes before ageing, so even a rule 5 emitter is seen for one frame.
        RunEmitterKind(fx);
        AgeEmitter(fx);
    }
}

// Degrees truncated to a whole number, in [0, 360). A beam of the view entity takes the view
// entity's place, which a bobbing effect at a server clock past the float range leaves NaN for a
// frame: that direction counts as 0.
float WholeDegrees(double y, double x)
{
    int degrees = Math_FloatToInt(std::atan2(y, x) * 180.0 / M_PI);
    // atan2 gives -180 to 180, so straight down, -90, becomes 270.
    if (degrees < 0) degrees += 360;
    return static_cast<float>(degrees);
}

// One beam's frame; false when the temporary-entity pool ran out.
bool UpdateBeam(Beam& beam)
{
    // The entity number comes from the message, so the range test guards the index into
    // client_entities.
    if (beam.entity == client_level.viewentity && beam.entity >= 0 && beam.entity < CL_MAX_ENTITIES) {
        const float* view = client_entities[beam.entity].origin;
        for (int i = 0; i < 3; ++i) {
            // Both ends move by the same offset, which keeps length and direction. The end must be
            // moved first, while beam.start still holds the old place: start 0, end 100 and view
            // 10 give start 10, end 110.
            beam.end[i] += view[i] - beam.start[i];
            beam.start[i] = view[i];
        }
    }
    float dist[3] = {beam.end[0] - beam.start[0], beam.end[1] - beam.start[1], beam.end[2] - beam.start[2]};
    cl_fx.Particle_FlameSpray(beam.end, zero_vector);
    if (extra_fx.value && 100 * Unit() > 95) cl_fx.Particle2_BlueSparks(beam.end);

    if (gl_xrayblast.value) {
        cl_fx.Particle_FocusFlash(beam.end);
        cl_fx.Particle_ZingCrackle(beam.end);
        Light(beam.end, 300, 0.5f, 200);
        if (extra_fx.value) {
            // In a live connected game an emitter is added on about 2 percent of frames per beam;
            // in other states or in a demo it is added on each frame, which fills cl_staticfx much
            // faster.
            bool every_frame = client_session.state != CL_STATE_CONNECTED || client_session.demoplayback;
            if (every_frame || 100 * Unit() < 2) CL_AddStaticFX(beam.end, beam.end, 9, 3, 43, 1, 2);
        }
    }

    float yaw, pitch;
    // A vertical beam has no horizontal direction to take a yaw from. A beam of zero length also
    // comes here and gets pitch 270.
    if (dist[0] == 0 && dist[1] == 0) {
        yaw = 0;
        pitch = dist[2] > 0 ? 90 : 270;
    } else {
        yaw = WholeDegrees(dist[1], dist[0]);
        pitch = WholeDegrees(dist[2], std::sqrt(static_cast<double>(dist[0]) * dist[0] +
                                                static_cast<double>(dist[1]) * dist[1]));
    }

    float dir[3] = {dist[0], dist[1], dist[2]};
    float length = Math_NormalizeVector(dir);
    // The model chain appears on about half of the frames, so it flickers, while the lightning
    // below does not depend on this draw.
    if (Platform_Random() & 1) {
        float position[3] = {beam.start[0], beam.start[1], beam.start[2]};
        float remaining = length;
        while (remaining > 0) {
            ClientEntity* segment = CL_AddTempEntity();
            // Leaves before the lightning too. Segments already added this frame stay in the
            // visible list.
            if (!segment) return false;
            memcpy(segment->origin, position, sizeof(position));
            segment->model = beam.model;
            segment->angles[0] = pitch;
            segment->angles[1] = yaw;
            // Flag 4 holds the roll at 0; otherwise each segment is turned by its own random
            // angle.
            segment->angles[2] = (beam.flags & 4) ? 0.0f : static_cast<float>(Platform_Random() % 360);
            for (int i = 0; i < 3; ++i) {
                // Flag 1 draws a separate step of 13 to 20 for each axis, so the chain wanders off
                // the straight line instead of following it in steps of 30.
                float step = (beam.flags & 1) ? static_cast<float>(13 + (Platform_Random() & 7)) : 30.0f;
                position[i] += step * dir[i];
            }
            // This count, not the position, ends the loop. A length of 90 gives three segments at
            // 30 each, but five with flag 2: 90, 70, 50, 30, 10.
            remaining -= (beam.flags & 2) ? 20 : 30;
        }
    }
    Lightning(beam.start, beam.end);
    return true;
}

}  // namespace

// Looks the handle up by its exact file name; a name outside the table gives null, as does any
// name before CL_InitTempEntities has run.
sfx_t* CL_TempEntitySound(const char* name)
{
    for (int i = 0; i < SND_COUNT; ++i)
        if (!strcmp(tent_sound_names[i], name)) return tent_sounds[i];
    return nullptr;
}

void CL_InitTempEntities()
{
    for (int i = 0; i < SND_COUNT; ++i) tent_sounds[i] = S_RegisterEffect(tent_sound_names[i]);
    // Local start-up data: a missing model ends the program in the model table.
    static const char* const bolts[3] = {"progs/bolt.mdl", "progs/bolt2.mdl", "progs/bolt3.mdl"};
    for (int i = 0; i < 3; ++i) bolt_models[i] = Mod_FindAndLoad(bolts[i], 1);
}

// A zeroed beam has a null model and so counts as free. Emitters are left alone; CL_ClearStaticFX
// drops those.
void CL_ClearTempEntities()
{
    memset(cl_beams, 0, sizeof(cl_beams));
    cl_num_temp_entities = 0;
}

void CL_ClearStaticFX() { memset(cl_staticfx, 0, sizeof(cl_staticfx)); }

// Takes the first free slot and never evicts a running emitter: when all are in use, the new one
// is lost. The seconds are stored as an expiry time on the level clock.
void CL_AddStaticFX(const Vec3 origin, const Vec3 origin2, int kind, int rule, float seconds, float value, int extra)
{
    for (StaticFXEmitter& fx : cl_staticfx) {
        if (fx.inuse) continue;
        fx = StaticFXEmitter{};
        fx.kind = kind;
        fx.rule = rule;
        fx.value = value;
        fx.time = Now() + seconds;
        memcpy(fx.origin, origin, sizeof(fx.origin));
        memcpy(fx.origin2, origin2, sizeof(fx.origin2));
        fx.extra = extra;
        fx.inuse = 1;
        return;
    }
    Console_Printf("OVERFLOW: PRJ flood\n");
}

// Two emitters of the same kind at one point: the rule 1 one stays until the table is cleared, the
// rule 2 one ends after 43 seconds, so the effect is doubled at first.
void CL_AddStaticFXPair(const Vec3 point)
{
    CL_AddStaticFX(point, point, 1, 1, 43, 1, 2);
    CL_AddStaticFX(point, point, 1, 2, 43, 1, 2);
}

// Builds a throw direction from solid world around the point. The strength k is random from -20 to
// 20 and the probe distance s from 5 to 25. The result stays zero during demo playback or when no
// probe hits solid.
void CL_ImpactDirection(const Vec3 point, Vec3 direction)
{
    int k = static_cast<int>((Unit() * 2 - 1) * 20);
    int s = 5 + R15() * 20 / 32767;
    direction[0] = direction[1] = direction[2] = 0;
    if (client_session.demoplayback) return;
    // Probes below and above, then at -x, +x, -y, +y: solid on one side throws the other way.
    static const int axes[3] = {2, 0, 1};
    for (int axis : axes) {
        for (int sign = -1; sign <= 1; sign += 2) {
            float probe[3] = {point[0], point[1], point[2]};
            probe[axis] += static_cast<float>(sign * s);
            if (CL_WorldPointContents(probe) != -2) continue;
            if (axis == 2)
                direction[2] += static_cast<float>(sign * k);
            else
                direction[axis] -= static_cast<float>(sign * k);
        }
    }
}

// The body is read even when the model is null, so the message stays in step and only the beam is
// lost.
void CL_ReadBeam(Model* model, int flags)
{
    BeamBody body;
    ReadBeamBody(&body);
    if (Message_BadRead) return;
    StoreBeam(body, model, flags);
}

// Takes an entry from the pool and also lists it for drawing, so it needs room in both and returns
// null if either is full. The caller fills in the model, origin and angles.
ClientEntity* CL_AddTempEntity()
{
    if (cl_num_temp_entities >= CL_MAX_TEMP_ENTITIES) return nullptr;
    if (client_num_visible_entities >= CL_MAX_VISIBLE_ENTITIES) return nullptr;
    ClientEntity* entity = &cl_temp_entities[cl_num_temp_entities++];
    *entity = ClientEntity{};
    entity->colormap = client_colormap;
    client_visible_entities[client_num_visible_entities++] = entity;
    return entity;
}

void CL_ZigzagLine(const Vec3 start, const Vec3 end) { Lightning(start, end); }

void CL_DrawColouredLine(const Vec3 a, const Vec3 b, float red, float green, float blue)
{
    R_DrawColouredLine(a, b, red, green, blue);
}

// Works in two passes over the type: the first reads the point shared by the simple effects and
// rejects unknown types, the second reads the remaining fields and acts. Each branch tests
// Message_BadRead after its reads, so a message cut short starts no effect.
void CL_ParseTEnt()
{
    float a[3], b[3], c[3], d[3];
    int type = Message_ReadByte();
    switch (type) {
    case 0: case 1: case 2: case 3: case 4: case 7: case 8: case 10: case 11: case 16:
    case 19: case 20: case 21: case 22: case 50: case 51:
        ReadPoint(a);
        if (Message_BadRead) return;
        break;
    // These types have layouts of their own and are read in the second switch.
    case 5: case 6: case 9: case 47: case 13:
        break;
    case 12: case 14: case 15: case 17: case 18: case 46: case 48: case 49: case 52:
        break;
    default:
        // Tested first so that a message ending before its type byte is dropped quietly instead of
        // being reported as a bad type.
        if (Message_BadRead) return;
        Host_Error("CL_ParseTEnt: bad type");
    }

    switch (type) {
    case 0:
        ImpactEmitter(a, 10);
        cl_fx.Particle2_SpawnPreset(a, 3, 100, 1, 0);
        CL_ImpactDirection(a, d);
        cl_fx.Particle_SparkSpray(a, d);
        if (Percent() < 10) cl_fx.Particle_FocusBurst(a);
        if (Percent() < 4) cl_fx.Particle_DebrisChunk(a);
        Ricochet(a);
        break;
    case 1:
        CL_ImpactDirection(a, d);
        cl_fx.Particle_SparkSpray(a, d);
        cl_fx.Particle_FocusBurst(a);
        ImpactEmitter(a, 10);
        cl_fx.Particle2_SpawnPreset(a, 32, 100, 1, 0);
        if (Percent() < 5) cl_fx.Particle_FocusImplosion(a);
        Ricochet(a);
        break;
    case 2:
        CL_ImpactDirection(a, d);
        cl_fx.Particle_ImpactSparks(a, d);
        if (Percent() > 95) cl_fx.Particle2_SpawnPreset(a, 4, 100, 1, 0);
        if (Percent() < 4) cl_fx.Particle_FocusBurst(a);
        break;
    case 3: {
        cl_fx.Particle2_ExplosionSparks(a);
        client_level.punchangle[0] += 1;
        ColorShift& bonus = client_level.cshifts[CSHIFT_BONUS];
        bonus.red = 115;
        bonus.green = 126;
        bonus.blue = 212;
        // The tint colour is replaced but the strength is added, as is the view kick above, so
        // several explosions close together build up.
        bonus.percent += 10;
        ImpactEmitter(a, 10);
        if (extra_fx.value > 5) cl_fx.Particle_ExplosionDebris(a);
        cl_fx.Particle_TrailingExplosion(a);
        cl_fx.Particle_SparkShower(a);
        Light(a, 500, 0.5f, 200);
        PlaySound(SND_REXP3, a);
        for (int i = 0; i < 12; ++i)
            cl_fx.Particle_FlameSpark(a, 28, static_cast<float>(3 + R15() * 9 / 32767));
        cl_fx.Corona_AddWhite(a, 300, 0, 320);
        break;
    }
    case 4:
        cl_fx.Particle_TintedExplosion(a);
        Light(a, 300, 0.5f, 300, 1, 0, 1);
        PlaySound(SND_REXP3, a);
        break;
    case 5: CL_ReadBeam(bolt_models[0], 0); break;
    case 6: CL_ReadBeam(bolt_models[1], 0); break;
    case 9: CL_ReadBeam(bolt_models[2], 0); break;
    case 47: CL_ReadBeam(BeamModel("progs/star2.mdl"), 0); break;
    case 7:
        cl_fx.Particle_RunEffect(a, zero_vector, 20, 30);
        PlaySound(SND_WIZHIT, a);
        break;
    case 8:
        cl_fx.Particle_RunEffect(a, zero_vector, 226, 20);
        PlaySound(SND_KNIGHTHIT, a);
        break;
    case 10:
        cl_fx.Particle_LavaBurst(a);
        if (extra_fx.value) {
            // Two identical emitters double the flame, and rule 6 makes them fade slowly.
            CL_AddStaticFX(a, a, 1, 6, 43, 1, 2);
            CL_AddStaticFX(a, a, 1, 6, 43, 1, 2);
            PlaySound(SND_BOSSOUT, a);
        }
        break;
    case 11:
        cl_fx.Particle_BoltCubeBurst(a);
        cl_fx.Corona_AddWhite(a, 2000, 0, 100);
        ImpactEmitter(a, 11);
        break;
    case 12: {
        ReadPoint(a);
        int start = Message_ReadByte();
        int count = Message_ReadByte();
        if (Message_BadRead) return;
        // The explosion takes its colours modulo the count.
        if (count == 0) count = 1;
        cl_fx.Particle_PaletteExplosion(a, start, count);
        Light(a, 300, 0.5f, 300);
        PlaySound(SND_REXP3, a);
        break;
    }
    case 13: {
        BeamBody body;
        ReadBeamBody(&body);
        // Checked before BeamModel, so a message cut short cannot cause a model to be loaded.
        if (Message_BadRead) return;
        StoreBeam(body, BeamModel("progs/beam.mdl"), 0);
        break;
    }
    case 14: case 15: {
        ReadPoint(a);
        ReadPoint(b);
        int count = Message_ReadShort();
        if (Message_BadRead) return;
        // The count is a signed short; a negative one is treated as no particles.
        if (count < 0) count = 0;
        if (type == 14)
            cl_fx.Particle_BoxSnowfall(a, b, count);
        else
            cl_fx.Particle_BoxRain(a, b, count);
        break;
    }
    case 16: PlaySound(SND_WIZHIT, a); break;
    case 17: case 46:
        ReadPoint(a);
        ReadPoint(b);
        ReadPoint(c);
        if (Message_BadRead) return;
        if (type == 17)
            cl_fx.Particle_HelixBeam(a, b, c);
        else
            cl_fx.Particle_FlameHelix(a, b, c);
        break;
    case 18: {
        ReadPoint(a);
        ReadPoint(b);
        ReadPoint(c);
        int bytes[6];
        // All six bytes must be read to keep the message in step, though only the first five are
        // passed on.
        for (int& value : bytes) value = Message_ReadByte();
        if (Message_BadRead) return;
        cl_fx.Particle_CustomBurst(a, b, c, bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], 18);
        break;
    }
    case 19:
        cl_fx.Particle_SmokeSparkBurst(a);
        Light(a, 20, 0.1f, 100);
        PlaySound(SND_REXP3, a);
        break;
    case 20:
        cl_fx.Particle_ExplosionDebris(a);
        Light(a, 80, 0.1f, 200);
        PlaySound(SND_REXP3, a);
        break;
    case 21:
        cl_fx.Particle_ExplosionCloud(a);
        Light(a, 280, 0.3f, 200);
        PlaySound(SND_REXP3, a);
        break;
    case 22:
        cl_fx.Particle_GreenExplosionDebris(a);
        Light(a, 80, 0.1f, 200);
        PlaySound(SND_REXP3, a);
        break;
    case 48: {
        BeamBody body;
        ReadBeamBody(&body);
        int flags = Message_ReadByte();
        const char* name = Message_ReadString();
        if (Message_BadRead) return;
        char copy[2048];
        // A name cut at 2047 characters is still over the 255 that BeamModel accepts, so cutting
        // cannot turn it into a different, valid name.
        COM_CopyStringBounded(copy, name, sizeof(copy) - 1);
        copy[sizeof(copy) - 1] = 0;
        StoreBeam(body, BeamModel(copy), flags);
        break;
    }
    case 49: {
        // The version comes ahead of the other fields and is checked before any of them is read,
        // because only the layout of version 1 is known here.
        int version = Message_ReadByte();
        if (Message_BadRead) return;
        if (version != 1) Host_Error("StaticFX proto unsuported version %d \n", version);
        ReadPoint(a);
        ReadPoint(b);
        int kind = Message_ReadByte();
        int rule = Message_ReadByte();
        int seconds = Message_ReadByte();
        int value = Message_ReadByte();
        int extra = Message_ReadByte();
        if (Message_BadRead) return;
        // The value is sent in hundredths: 100 becomes 1.0 and the largest byte 2.55. Below 10 it
        // is already under the 0.1 limit, so rules 3, 4 and 6 end it after one frame.
        CL_AddStaticFX(a, b, kind, rule, static_cast<float>(seconds), value * 0.01f, extra);
        break;
    }
    case 50: cl_fx.Particle_GlowImplosion(a); break;
    case 51: cl_fx.Particle_FogPuffs(a); break;
    case 52: {
        ReadPoint(a);
        ReadPoint(b);
        ReadPoint(c);
        int x = Message_ReadByte();
        int y = Message_ReadByte();
        if (Message_BadRead) return;
        // The call takes its arguments in a different order from the message: the first byte goes
        // between the second and third points.
        cl_fx.Particle_CustomCloud(a, b, x, c, y);
        break;
    }
    default:
        break;
    }
}

void CL_UpdateTempEntities()
{
    // Starts the pool afresh, so the entries handed out last frame are overwritten from here on.
    // The visible list is not reset here, only added to.
    cl_num_temp_entities = 0;
    for (Beam& beam : cl_beams) {
        if (!beam.model || beam.endtime < client_level.time) continue;
        // A full pool ends the whole update for this frame, emitters included.
        if (!UpdateBeam(beam)) return;
    }
    RunEmitters();
}
