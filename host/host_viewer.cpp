// The model viewer (a map's "viewthing" shows a model frame by frame) and the demo loop.
#include "host/host_cmd.h"

#include "client/cl_demo.h"
#include "client/cl_main.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "models/alias.h"
#include "models/model.h"
#include "server/progs/progs.h"
#include "server/server.h"

#include <cstring>

// ---------------------------------------------------------------------------------------------
// Demo loop

void Host_StartdemosCommand_f()
{
    // A dedicated server plays no demos; it gets the start map instead, unless a level is already
    // running.
    if (client_session.state == CL_STATE_DEDICATED) {
        if (!server_level.active) Cbuf_AddText("map start\n");
        return;
    }
    // Argument 0 is the command itself, so only the rest are demo names.
    int count = Cmd_ArgumentCount() - 1;
    if (count > CL_MAX_DEMOS) {
        Console_Printf("Max %i demos in demoloop\n", CL_MAX_DEMOS);
        count = CL_MAX_DEMOS;
    }
    Console_Printf("\n%i demo(s) in loop\n", count);
    for (int i = 0; i < count; i++) {
        char* slot = client_session.demo_list[i];
        COM_CopyStringBounded(slot, Cmd_Argument(i + 1), CL_DEMO_NAME_SIZE - 1);
        slot[CL_DEMO_NAME_SIZE - 1] = 0;
    }
    // The loop starts at once only if no level is running, no demo is playing and the loop is not
    // switched off by -1, as loading a save does. Otherwise the names stay stored but the loop is
    // off until Host_DemosCommand_f turns it on.
    if (!server_level.active && client_session.demonum != -1 && !client_session.demoplayback) {
        client_session.demonum = 0;
        CL_PlayNextDemo();
    } else {
        client_session.demonum = -1;
    }
}

void Host_DemosCommand_f()
{
    if (client_session.state == CL_STATE_DEDICATED) return;
    // -1 means the loop is off, so it needs a usable position before the next demo is asked for; a
    // position already set is kept.
    if (client_session.demonum == -1) client_session.demonum = 1;
    CL_Disconnect_f();
    CL_PlayNextDemo();
}

void Host_StopdemoCommand_f()
{
    if (client_session.state == CL_STATE_DEDICATED) return;
    // A connection to a live game is left alone; only demo playback is ended here.
    if (!client_session.demoplayback) return;
    CL_EndDemoPlayback();
    CL_CloseConnection();
}

// ---------------------------------------------------------------------------------------------
// Model viewer

namespace {

// Returns the first edict in use with that class. It prints the failure itself, so callers just
// return on null.
Edict* FindViewthing()
{
    if (server_level.active && progs) {
        for (int i = 0; i < server_level.num_edicts; i++) {
            Edict* e = EDICT_NUM(i);
            if (!e->free && strcmp(PR_GetString(e->v->classname), "viewthing") == 0) return e;
        }
    }
    Console_Printf("No viewthing on map\n");
    return nullptr;
}

// The client's model of the viewer entity, or null.
Model* ViewerModel(Edict* viewer)
{
    // The game program keeps the index as a float, and it is range checked before it reaches the
    // client's table.
    const int index = PR_FloatToInt(viewer->v->modelindex);
    if (index < 0 || index >= CL_MAX_MODELS) return nullptr;
    return client_level.model_precache[index];
}

// The frame's name where the model has frame names; "" otherwise.
const char* FrameName(Model* model, int frame)
{
    if (model->type != mod_alias || model->subtype != 1) return "";
    const AliasHeader* header = static_cast<const AliasHeader*>(Mod_Extradata(model));
    // The frame number comes from the game program's field or from a step, so it is checked
    // against this header before it is used as an index.
    if (!header || frame < 0 || frame >= header->numframes) return "";
    return Alias_FrameDescs(header)[frame].name;
}

void StepFrame(int step)
{
    Edict* viewer = FindViewthing();
    if (!viewer) return;
    Model* model = ViewerModel(viewer);
    if (!model) return;
    int frame = PR_FloatToInt(viewer->v->frame) + step;
    // The upper limit is applied before the lower one, so a model with no frames ends at 0 and not
    // at -1. Stepping does not wrap: with 6 frames, next at frame 5 stays at 5.
    if (frame >= model->numframes) frame = model->numframes - 1;
    if (frame < 0) frame = 0;
    viewer->v->frame = static_cast<float>(frame);
    // Room for 16 characters of the name and the terminator.
    char name[17];
    COM_CopyStringBounded(name, FrameName(model, frame), sizeof(name) - 1);
    name[16] = 0;
    Console_Printf("frame %i: %s\n", frame, name);
}

}  // namespace

void Host_ViewmodelCommand_f()
{
    // Loading a model for display needs the renderer, which a dedicated server never starts.
    if (client_session.state == CL_STATE_DEDICATED) {
        Console_Printf("viewmodel needs a client\n");
        return;
    }
    Edict* viewer = FindViewthing();
    if (!viewer) return;
    Model* model = Mod_FindAndLoad(Cmd_Argument(1), 0);
    // A failed load leaves the viewer's model and frame as they were.
    if (!model) {
        Console_Printf("Can't load %s\n", Cmd_Argument(1));
        return;
    }
    // The old frame number may lie past the end of the new model, so viewing starts over at 0.
    viewer->v->frame = 0;
    const int index = PR_FloatToInt(viewer->v->modelindex);
    // The model replaces the entry the viewer's index points to, and the index itself stays the
    // same. ViewerModel then finds the new model for the frame commands.
    if (index >= 0 && index < CL_MAX_MODELS) client_level.model_precache[index] = model;
}

void Host_ViewframeCommand_f()
{
    Edict* viewer = FindViewthing();
    if (!viewer) return;
    Model* model = ViewerModel(viewer);
    if (!model) return;
    int frame = COM_ParseInt(Cmd_Argument(1));
    // A typed number is held to the model's range in the same order as a step: 99 on a 6-frame
    // model shows frame 5, and -3 shows frame 0.
    if (frame >= model->numframes) frame = model->numframes - 1;
    if (frame < 0) frame = 0;
    viewer->v->frame = static_cast<float>(frame);
}

void Host_ViewnextCommand_f() { StepFrame(1); }

void Host_ViewprevCommand_f() { StepFrame(-1); }
