#include "renderer/gl_autofx.h"

namespace {

Cvar MakeVariable(const char* name, const char* text)
{
    return Cvar{name, const_cast<char*>(text), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
}

}  // namespace

Cvar r_autolava = MakeVariable("r_autolava", "2");
Cvar r_autohell = MakeVariable("r_autohell", "0");
Cvar r_autotele = MakeVariable("r_autotele", "1");
Cvar r_autosnow = MakeVariable("r_autosnow", "0");
Cvar r_autorain = MakeVariable("r_autorain", "0");
Cvar r_autofogwater = MakeVariable("r_autofogwater", "1");
Cvar r_autofogfog = MakeVariable("r_autofogfog", "0");
Cvar r_autowindx = MakeVariable("r_autowindx", "0");
Cvar r_autowindy = MakeVariable("r_autowindy", "0");
Cvar r_autowindz = MakeVariable("r_autowindz", "0");
Cvar r_autobubbleglobal = MakeVariable("r_autobubbleglobal", "1");
Cvar r_autolightday = MakeVariable("r_autolightday", "0");
Cvar r_autozing = MakeVariable("r_autozing", "0");
Cvar r_autobubbles = MakeVariable("r_autobubbles", "40");
Cvar r_autofoot = MakeVariable("r_autofoot", "2");
Cvar r_autograss = MakeVariable("r_autograss", "1");
Cvar r_grassdensity = MakeVariable("r_grassdensity", "0.8");
Cvar r_grasspeed = MakeVariable("r_grasspeed", "10");

static Cvar* const auto_effect_variables[] = {
    &r_autolava, &r_autohell, &r_autotele, &r_autosnow, &r_autorain, &r_autofogwater,
    &r_autofogfog, &r_autowindx, &r_autowindy, &r_autowindz, &r_autobubbleglobal, &r_autolightday,
    &r_autozing, &r_autobubbles, &r_autofoot, &r_autograss, &r_grassdensity, &r_grasspeed,
};

void R_RegisterAutoEffectVariables()
{
    for (Cvar* variable : auto_effect_variables) Cvar_RegisterVariable(variable);
}
