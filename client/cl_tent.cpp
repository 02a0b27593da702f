#include "client/cl_tent.h"

#include "client/cl_main.h"
#include "core/common.h"
#include "core/files.h"
#include "core/console.h"
#include "core/host_error.h"
#include "core/message.h"
#include "models/model.h"
#include "sound/sound.h"

#include <cstring>

static const char* const tent_sound_names[] = {
    "wizard/hit.wav",     "hknight/hit.wav",        "weapons/tink1.wav", "weapons/ric1.wav",
    "weapons/ric2.wav",   "weapons/ric3.wav",       "weapons/r_exp3.wav", "weapons/lhit.wav",
    "weapons/lstart.wav", "ambience/thunder1.wav",  "demon/dland2.wav",  "boss1/out1.wav",
    "autofoot.wav",       "autofot2.wav",
};
static sfx_t* tent_sounds[sizeof(tent_sound_names) / sizeof(tent_sound_names[0])];
static Model* bolt_models[3];

void CL_InitTempEntities()
{
    for (size_t i = 0; i < sizeof(tent_sound_names) / sizeof(tent_sound_names[0]); ++i)
        tent_sounds[i] = S_RegisterEffect(tent_sound_names[i]);
    // Local start-up data: a missing model ends the program in the model table.
    static const char* const bolts[3] = {"progs/bolt.mdl", "progs/bolt2.mdl", "progs/bolt3.mdl"};
    for (int i = 0; i < 3; ++i) bolt_models[i] = Mod_FindAndLoad(bolts[i], 1);
}

// not built yet: the beam and emitter tables.
void CL_ClearTempEntities() {}
// not built yet
void CL_ClearStaticFX() {}

static void ReadPoint(float* point)
{
    for (int i = 0; i < 3; ++i) point[i] = Message_ReadCoord();
}

// A beam model named by the server: refused when it could not be a name under the game
// directories, and a missing one only loses the beam.
static Model* BeamModel(const char* name)
{
    if (strlen(name) > 255 || !COM_IsSafeRelativePath(name)) {
        Console_Printf("CL_ParseTEnt: beam model %s not found\n", name[0] ? name : "\"\"");
        return nullptr;
    }
    // Every new name would keep a record of the model table for good, and a full table ends
    // the program: a server naming missing models must cost nothing.
    Model* model = nullptr;
    if (CL_KnownModel(name) || (Mod_KnownCount() < MAX_MOD_KNOWN && COM_FileExists(name)))
        model = Mod_FindAndLoad(name, 0);
    if (!model) Console_Printf("CL_ParseTEnt: beam model %s not found\n", name);
    return model;
}

void CL_ParseTEnt()
{
    float a[3], b[3], c[3];
    int type = Message_ReadByte();
    switch (type) {
    case 0: case 1: case 2: case 3: case 4: case 7: case 8: case 10: case 11: case 16:
    case 19: case 20: case 21: case 22: case 50: case 51:
        ReadPoint(a);
        break;
    case 12: {
        ReadPoint(a);
        Message_ReadByte();  // colour start
        int count = Message_ReadByte();
        if (count == 0) count = 1;  // the explosion takes colours modulo the count
        (void)count;
        break;
    }
    case 5: case 6: case 9: case 47:
        Message_ReadShort();
        ReadPoint(a);
        ReadPoint(b);
        break;
    case 13:
        Message_ReadShort();
        ReadPoint(a);
        ReadPoint(b);
        if (!Message_BadRead) BeamModel("progs/beam.mdl");
        break;
    case 14: case 15: {
        ReadPoint(a);
        ReadPoint(b);
        int count = Message_ReadShort();
        if (count < 0) count = 0;
        (void)count;
        break;
    }
    case 17: case 46:
        ReadPoint(a);
        ReadPoint(b);
        ReadPoint(c);
        break;
    case 18:
        ReadPoint(a);
        ReadPoint(b);
        ReadPoint(c);
        for (int i = 0; i < 6; ++i) Message_ReadByte();
        break;
    case 48: {
        Message_ReadShort();
        ReadPoint(a);
        ReadPoint(b);
        Message_ReadByte();  // flags
        const char* name = Message_ReadString();
        if (!Message_BadRead) {
            char copy[2048];
            COM_CopyStringBounded(copy, name, sizeof(copy) - 1);
            copy[sizeof(copy) - 1] = 0;
            BeamModel(copy);
        }
        break;
    }
    case 49: {
        int version = Message_ReadByte();
        if (Message_BadRead) return;
        if (version != 1) Host_Error("StaticFX proto unsuported version %d \n", version);
        ReadPoint(a);
        ReadPoint(b);
        for (int i = 0; i < 5; ++i) Message_ReadByte();  // kind, rule, seconds, value, extra
        break;
    }
    case 52:
        ReadPoint(a);
        ReadPoint(b);
        ReadPoint(c);
        Message_ReadByte();
        Message_ReadByte();
        break;
    default:
        if (Message_BadRead) return;
        Host_Error("CL_ParseTEnt: bad type");
    }
    // not built yet: the effects of each type (particles, lights, sounds, beams, emitters).
}

// not built yet
void CL_UpdateTempEntities() {}

// not built yet
void CL_ZigzagLine(const float*, const float*) {}
