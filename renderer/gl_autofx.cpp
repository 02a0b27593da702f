/*
 * Defines the settings of the automatic effects, each with its default as text, and registers them
 * in one pass over a table of pointers. The values are not read here: other code reaches them
 * through the externs in the header. Defaults are not all plain switches, as r_autobubbles starts
 * at 40 and r_grassdensity at 0.8.
 */
#include "renderer/gl_autofx.h"

Cvar r_autolava = Cvar_Declare("r_autolava", "2");
Cvar r_autohell = Cvar_Declare("r_autohell", "0");
Cvar r_autotele = Cvar_Declare("r_autotele", "1");
Cvar r_autosnow = Cvar_Declare("r_autosnow", "0");
Cvar r_autorain = Cvar_Declare("r_autorain", "0");
Cvar r_autofogwater = Cvar_Declare("r_autofogwater", "1");
Cvar r_autofogfog = Cvar_Declare("r_autofogfog", "0");
Cvar r_autowindx = Cvar_Declare("r_autowindx", "0");
Cvar r_autowindy = Cvar_Declare("r_autowindy", "0");
Cvar r_autowindz = Cvar_Declare("r_autowindz", "0");
Cvar r_autobubbleglobal = Cvar_Declare("r_autobubbleglobal", "1");
Cvar r_autolightday = Cvar_Declare("r_autolightday", "0");
Cvar r_autozing = Cvar_Declare("r_autozing", "0");
Cvar r_autobubbles = Cvar_Declare("r_autobubbles", "40");
Cvar r_autofoot = Cvar_Declare("r_autofoot", "2");
Cvar r_autograss = Cvar_Declare("r_autograss", "1");
Cvar r_grassdensity = Cvar_Declare("r_grassdensity", "0.8");
Cvar r_grasspeed = Cvar_Declare("r_grasspeed", "10");

// The order here is the order of registration. A new variable needs an entry as well as its
// definition and its extern, or the loop below passes it by.
static Cvar* const auto_effect_variables[] = {
    &r_autolava, &r_autohell, &r_autotele, &r_autosnow, &r_autorain, &r_autofogwater,
    &r_autofogfog, &r_autowindx, &r_autowindy, &r_autowindz, &r_autobubbleglobal, &r_autolightday,
    &r_autozing, &r_autobubbles, &r_autofoot, &r_autograss, &r_grassdensity, &r_grasspeed,
};

void R_RegisterAutoEffectVariables()
{
    for (Cvar* variable : auto_effect_variables) Cvar_RegisterVariable(variable);
}
