// Texture and model scripts: any text reads into the tables, every slot found is prepared and
// its animation run, and a model takes every model script, without a hang or a write outside.
#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "core/host_state.h"
#include "models/model.h"
#include "renderer/gl_rscript.h"

#include <string>

std::vector<gen::Bytes> FuzzSeeds()
{
    return {gen::ToBytes("lamp { map textures/red anim 2.5 a b c set animtime 0.5 scroll 1 0 turb 10 4 }\n"
                         "self { stage self } a { stage b } b { stage a } zero { anim 0 set animtime 0 }\n"),
            gen::ToBytes("progs/x.mdl { corona 24 use_MISSILE glow 1 0.5 0 40 flags 8 effects 1 2 3 fullbright }\n"),
            gen::ToBytes("many { anim 30 f0 f1 f2 } " + std::string(300, 'x') + " { grass g.mdl 0.5 detail d 4 }")};
}

void FuzzOne(const uint8_t* data, size_t size)
{
    RScript_Clear();
    const char* text = reinterpret_cast<const char*>(data);
    RScript_ParseText(text, static_cast<int>(size), "fuzz");
    MScript_ParseText(text, static_cast<int>(size), "fuzz");
    Host_Time = 0;
    for (int slot = 1; slot < MAX_SCRIPTS && texture_scripts[slot].name[0]; slot++) {
        const std::string name = texture_scripts[slot].name;
        RScript_Find(name.c_str());
        for (int step = 0; step < 3; step++) {
            Host_Time = step * 0.7;
            RScript_CurrentFrame(slot);
        }
    }
    Model model{};
    for (int slot = 1; slot < MAX_SCRIPTS && model_scripts[slot].name[0]; slot++) {
        const std::string name = model_scripts[slot].name;
        MScript_ApplyByName(name.c_str(), &model);
    }
    RScript_Clear();
}
#endif
