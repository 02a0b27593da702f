// The command scripting language: commands that count, combine, clamp, toggle and display
// console variables, for scripted menus and configuration scripts.
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "platform/textnum.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// Number results are formatted here.
static char script_number[1000];
// Text results of concat and combobox are built here.
constexpr int SCRIPT_TEXT_SIZE = 1024;
// Holds at most 1023 characters and the closing zero. concat refuses a longer result, while
// combobox cuts it to fit.
static char script_text[SCRIPT_TEXT_SIZE];

// The count includes the command word itself, so `add x 2` counts 3 and a command with one operand
// checks for 2.
static int Script_Count() { return Cmd_ArgumentCount(); }
// Word 0 is the command's own name and the operands start at 1.
static const char* Script_Word(int n) { return Cmd_Argument(n); }

// The array must end with a null pointer, which is what stops the loop.
static void Script_Usage(const char* const* lines)
{
    // Each line goes through "%s", so a '%' in a usage text would not be read as a format.
    for (; *lines; lines++) Console_Printf("%s", *lines);
}

// The variable named by a word, or the "not found" print and null.
static Cvar* Script_Find(const char* name)
{
    // Callers return at once on null, so the print here is the one message the player gets.
    Cvar* var = Cvar_Lookup(name);
    if (!var) Console_Printf("'%s' or not found\n", name);
    return var;
}

// The integer part (toward zero) of a number, saturated at the int range; NaN gives 0. A plain
// conversion of an out-of-range float is undefined.
static int Script_Integer(double value) { return Math_FloatToInt(value); }

// The value of the variable a word names, else the word read as a number.
static float Script_Operand(const char* word)
{
    // A variable wins over a number: if one were named `5`, the word 5 would give its value and
    // not five.
    if (Cvar* var = Cvar_Lookup(word)) return var->value;
    return Platform_TextToFloat(word);
}

// The text of the variable a word names, else the word itself.
static const char* Script_TextOperand(const char* word)
{
    // The pointer may be the variable's own text, so a caller that still needs it after assigning
    // a variable has to copy it first.
    if (Cvar* var = Cvar_Lookup(word)) return var->string;
    return word;
}

// Arithmetic results go into the target and into `temp2`, where a script reads the last result.
static void Script_Result(Cvar* target, const char* text)
{
    // The assignment goes by name and `temp2` comes last. When the target is `temp2` itself, the
    // same text is simply written twice.
    Cvar_Assign(target->name, text, 0);
    Cvar_Assign("temp2", text, 0);
}

// For results that are whole numbers: the text has no decimal point, unlike the "%f" text of
// Script_FloatResult.
static void Script_IntegerResult(Cvar* target, int value)
{
    snprintf(script_number, sizeof(script_number), "%d", value);
    Script_Result(target, script_number);
}

static void Script_FloatResult(Cvar* target, float value)
{
    // No text stands for a sum or product that is no number (an overflowed value times 0, or
    // minus itself): the target keeps its value.
    if (std::isnan(value)) {
        Console_Printf("%s: result is not a number, '%s' unchanged\n", Script_Word(0), target->name);
        return;
    }
    // An infinite result does not stop here: it is written as the largest float of its sign, so
    // 3e38 times 10 leaves the variable at that limit.
    Cvar_FloatText(script_number, sizeof(script_number), value);
    Script_Result(target, script_number);
}

// ---------------------------------------------------------------------------------------------
// Numbers

static void Script_Step(const char* usage, int step)
{
    if (Script_Count() != 2) {
        Console_Printf("%s", usage);
        return;
    }
    Cvar* var = Cvar_Lookup(Script_Word(1));
    if (!var) {
        Console_Printf("'%s' not found\n", Script_Word(1));
        return;
    }
    // Counting down stops at 0.
    int result = (step < 0 && var->value == 0.0f) ? 0 : Script_Integer(static_cast<double>(var->value) + step);
    // The sum was formed in double, which holds 16777217 where a float cannot, and then cut toward
    // zero. 2.7 counted up is 3.7 and stores 3; 0.5 counted down is -0.5 and stores 0.
    Script_IntegerResult(var, result);
}

static void Script_Inc_f() { Script_Step("usage: inc <variable>\n", 1); }
static void Script_Dec_f() { Script_Step("usage: dec <variable>\n", -1); }

// Copies only the integer part, so a source of 3.9 stores "3". Both words must name existing
// variables; a plain number is refused as not found, unlike in add and mul.
static void Script_Mov_f()
{
    if (Script_Count() != 3) {
        Console_Printf("usage: mov <dst> <src>\n");
        return;
    }
    Cvar* dst = Script_Find(Script_Word(1));
    if (!dst) return;
    Cvar* src = Script_Find(Script_Word(2));
    if (!src) return;
    Script_IntegerResult(dst, Script_Integer(src->value));
}

// The second word may be a variable or a number, so `add x -1` subtracts. With x at 2, `add x 0.5`
// writes "2.500000" to x and to `temp2`.
static void Script_Add_f()
{
    if (Script_Count() != 3) {
        Console_Printf("usage: add <dst> <src>\n");
        return;
    }
    Cvar* dst = Script_Find(Script_Word(1));
    if (!dst) return;
    Script_FloatResult(dst, Script_Operand(Script_Word(2)) + dst->value);
}

// Fractions are kept: with x at 10, `mul x 0.25` stores "2.500000".
static void Script_Mul_f()
{
    if (Script_Count() != 3) {
        static const char* const usage[] = {"usage: mul <dst> <src>\n", "       mul <dst> <value>\n",
                                            " will be <dst> = <dst> * <src> \n", nullptr};
        Script_Usage(usage);
        return;
    }
    Cvar* dst = Script_Find(Script_Word(1));
    if (!dst) return;
    Script_FloatResult(dst, Script_Operand(Script_Word(2)) * dst->value);
}

static void Script_Bound_f()
{
    if (Script_Count() < 2) {
        static const char* const usage[] = {"usage: bound <cvar> <min> <max>\n", "       bound <cvar> <min>\n",
                                            "       bound <cvar>\n",
                                            " Default <max> is 8192, default <min> is 0\n", nullptr};
        Script_Usage(usage);
        return;
    }
    Cvar* var = Script_Find(Script_Word(1));
    if (!var) return;
    // The limits are read as numbers only; a variable's name is not looked up here as
    // Script_Operand would do.
    float low = Script_Count() > 2 ? Platform_TextToFloat(Script_Word(2)) : 0.0f;
    float high = Script_Count() > 3 ? Platform_TextToFloat(Script_Word(3)) : 8192.0f;
    float value = var->value;
    // With limits 0 and 100, a value of 150 becomes 100 and -3 becomes 0. The lower limit is
    // tested first, so it decides for a value below it even when the limits are given in the wrong
    // order. NaN fails both tests and is refused by Script_FloatResult.
    if (value < low)
        value = low;
    else if (value > high)
        value = high;
    Script_FloatResult(var, value);
}

// Shared by accum, which sets the bit, and reset, which clears it. The bit is always given as a
// number, counted from 0.
static void Script_Bit(const char* usage, bool set)
{
    if (Script_Count() != 3) {
        Console_Printf("%s", usage);
        return;
    }
    Cvar* var = Script_Find(Script_Word(1));
    if (!var) return;
    // Masking keeps a negative or large bit number a valid shift.
    unsigned bit = 1u << (static_cast<unsigned>(Platform_TextToInt(Script_Word(2))) & 31u);
    // The bit work is done on the integer part as unsigned, so a negative value keeps its bit
    // pattern and bit 31 can be handled like the others.
    auto bits = static_cast<unsigned>(Script_Integer(var->value));
    // With the value 5 (binary 101), accum of bit 1 gives 7, and reset of bit 0 then gives 6. Bit
    // number 33 acts as bit 1, since 33 & 31 is 1.
    bits = set ? (bits | bit) : (bits & ~bit);
    // Turned back to signed, a result with bit 31 set is negative: accum of bit 31 on 0 stores
    // -2147483648.
    Script_IntegerResult(var, static_cast<int>(bits));
}

static void Script_Accum_f() { Script_Bit("usage: accum <dst> <bit>\n", true); }
static void Script_Reset_f() { Script_Bit("usage: reset <dst> <bit>\n", false); }

// ---------------------------------------------------------------------------------------------
// Texts

static void Script_ShowVar_f()
{
    if (Script_Count() != 3) {
        Console_Printf("usage: showvar <cvar dst> <cvar from>\n");
        return;
    }
    Cvar* dst = Script_Find(Script_Word(1));
    if (!dst) return;
    Cvar* from = Script_Find(Script_Word(2));
    if (!from) return;
    // The whole text is built in a local string before dst is assigned, so dst and the source may
    // be the same variable.
    std::string text = std::string(from->name) + " ";
    char number[64];
    // "%g" drops trailing zeros and keeps six significant digits: 90 shows as "90", 0.5 as "0.5"
    // and 1000000 as "1e+06".
    snprintf(number, sizeof(number), "%g", static_cast<double>(from->value));
    text += number;
    // Text results go to the target alone; `temp2` keeps the last arithmetic result.
    Cvar_Assign(dst->name, text.c_str(), 0);
}

static void Script_Concat_f()
{
    if (Script_Count() != 3) {
        Console_Printf("usage: concat <cvar dst> <cvar value>\n");
        Console_Printf("       concat <cvar dst> <string literal>\n");
        return;
    }
    Cvar* dst = Script_Find(Script_Word(1));
    if (!dst) return;
    // Both texts are joined in the buffer before dst is written, so `concat x x` doubles x.
    // snprintf returns the length the full text needs, so 1023 characters fit and 1024 are refused
    // below.
    int written = snprintf(script_text, sizeof(script_text), "%s%s", dst->string,
                           Script_TextOperand(Script_Word(2)));
    // A cut result would silently lose text: the variable keeps its value instead.
    if (written < 0 || written >= SCRIPT_TEXT_SIZE) {
        Console_Printf("concat: result too long, '%s' unchanged\n", dst->name);
        return;
    }
    Cvar_Assign(dst->name, script_text, 0);
}

// Picks one item from a list parted by '!'. With the list "low!mid_range!high" and the index 1,
// dst becomes "mid range".
static void Script_ComboBox_f()
{
    if (Script_Count() != 3 && Script_Count() != 4) {
        Console_Printf("usage: combobox <cvar dst> <cvar string> <cvar index>\n");
        return;
    }
    Cvar* dst = Script_Find(Script_Word(1));
    if (!dst) return;
    // The operands are copied: dst may itself be the list or the index.
    std::string list = Script_TextOperand(Script_Word(2));
    // The index goes through text first: a variable's string or the word itself is read as a
    // number.
    float index = Platform_TextToFloat(Script_TextOperand(Script_Word(3)));

    // The item at the index, '_' shown as a blank; no item there gives an empty text.
    std::string item;
    int position = 0;
    for (char c : list) {
        if (c == '!') {
            position++;
            continue;
        }
        // The position counts the '!' marks passed so far and is compared with the index as a
        // float. An index of 1.5, or one below 0, equals no position and leaves the item empty.
        if (static_cast<float>(position) == index) item += c == '_' ? ' ' : c;
    }
    // Cut to 1023 characters so the closing zero, copied by the size() + 1 below, still fits in
    // the buffer.
    if (item.size() >= SCRIPT_TEXT_SIZE) item.resize(SCRIPT_TEXT_SIZE - 1);
    memcpy(script_text, item.c_str(), item.size() + 1);
    Cvar_Assign(dst->name, script_text, 0);
}

static void Script_Slider_f()
{
    int count = Script_Count();
    if (count < 2 || count > 4) {
        static const char* const usage[] = {"usage: slider <cvar dst> <cvar value> <max>\n",
                                            "       slider <cvar dst> <cvar value>\n", "       slider <cvar dst>\n",
                                            " max default is 10, <cvar value> default is <cvar dst>\n", nullptr};
        Script_Usage(usage);
        return;
    }
    Cvar* dst = Script_Find(Script_Word(1));
    if (!dst) return;
    // With only dst given, its own number is the value shown.
    Cvar* source = count > 2 ? Script_Find(Script_Word(2)) : dst;
    if (!source) return;
    float max = count > 3 ? Platform_TextToFloat(Script_Word(3)) : 10.0f;
    // The slider text is made from the old number before the assignment replaces dst, which
    // matters when dst is also the source.
    Cvar_Assign(dst->name, Menu_SliderText(max, source->value), 0);
}

const char* Menu_SliderText(float max, float value)
{
    // Ten glyphs and the closing zero. The frame is drawn anew on each call, which wipes the knob
    // of the call before.
    static char text[11];
    text[0] = static_cast<char>(128);
    for (int i = 1; i < 9; i++) text[i] = static_cast<char>(129);
    text[9] = static_cast<char>(130);
    text[10] = '\0';

    // A maximum of 0, or a value that gives no finite position, puts the knob at the start; the
    // position is limited while still a float, where any value converts safely. A negative
    // maximum is a range below 0, walked by values of its own sign.
    int index = 0;
    if (max != 0.0f) {
        // One step is a tenth of the maximum: with max 200 and value 50 the position is 50 / 20 =
        // 2.5, so the knob stands at index 2. A value equal to max gives 10 and is held at 9.
        float position = value / (max / 10.0f);
        if (std::isfinite(position)) {
            if (position < 0.0f) position = 0.0f;
            if (position > 9.0f) position = 9.0f;
            index = static_cast<int>(position);
        }
    }
    // The knob replaces a glyph of the frame, the left end at index 0 and the right end at index
    // 9, so the text stays ten characters long.
    text[index] = static_cast<char>(131);
    return text;
}

// Works in place and leaves blanks and control characters (below 33) alone. The bytes are taken as
// unsigned because a signed char would make 128..255 negative and fail the range tests.
void Cvar_HighlightText(char* start, char* end)
{
    for (auto* c = reinterpret_cast<unsigned char*>(start); c < reinterpret_cast<unsigned char*>(end); c++)
        if (*c >= 33 && *c <= 127) *c = static_cast<unsigned char>(*c + 128);
}

// Undoes Cvar_HighlightText: 161..255 return to 33..127. The glyphs 128..160, among them the
// slider's, are not changed.
void Cvar_UnhighlightText(char* start, char* end)
{
    for (auto* c = reinterpret_cast<unsigned char*>(start); c < reinterpret_cast<unsigned char*>(end); c++)
        if (*c >= 161) *c = static_cast<unsigned char>(*c - 128);
}

static void Script_ToggleText_f()
{
    if (Script_Count() != 2) {
        Console_Printf("usage: toggletext <cvar>\n");
        return;
    }
    Cvar* var = Script_Find(Script_Word(1));
    if (!var) return;
    // The whole text is toggled, however long it is.
    std::string copy = var->string;
    char* start = copy.data();
    char* end = start + copy.size();
    // The first byte decides for the whole text. 'A' is 65, so the text is highlighted and starts
    // with 193; read as signed that is -63, so the next toggle turns it back. A text starting with
    // a digit or a blank takes the second branch.
    if (static_cast<signed char>(copy.empty() ? 0 : copy[0]) > 64)
        Cvar_HighlightText(start, end);
    else
        Cvar_UnhighlightText(start, end);
    Cvar_Assign(var->name, copy.c_str(), 0);
}

static void Script_Link_f()
{
    int count = Script_Count();
    if (count != 2 && count != 3) {
        Console_Printf("usage: link <cvar org> <cvar reflex>\n");
        Console_Printf("       link <cvar to actualize>\n");
    }
    Cvar* var = Script_Find(Script_Word(1));
    if (!var) return;
    if (count == 3) {
        Cvar* reflex = Script_Find(Script_Word(2));
        // Only the pointer to the other record is stored; no text is copied until `link` is run
        // with the first name alone. A later link replaces this one.
        if (reflex) var->link = reflex;
    } else if (count == 2 && var->link) {
        // Copies the current text one way, from the variable to the one it was linked to.
        Cvar_Set(var->link->name, var->string);
    }
}

// ---------------------------------------------------------------------------------------------
// Game and engine

static void Script_Toggle_f()
{
    int count = Script_Count();
    if (count == 2) {
        // Any value other than 0 counts as on and becomes "0".
        Cvar_Set(Script_Word(1), Cvar_GetValue(Script_Word(1)) != 0.0f ? "0" : "1");
    } else if (count == 3) {
        float max = Script_Operand(Script_Word(2));
        float value = Cvar_GetValue(Script_Word(1)) + 1.0f;
        // Steps by one and wraps: with a maximum of 2 the values run 0, 1, 2, 0. The maximum
        // itself is still reached, since only a value above it returns to 0.
        if (value > max) value = 0.0f;
        char text[64];
        Cvar_FloatText(text, sizeof(text), value);
        Cvar_Set(Script_Word(1), text);
    } else {
        Console_Printf("toggle <cvar> : toggle cvar\n");
    }
}

static void Script_Trigger_f()
{
    // Tested before the word count, so without a running level even a wrong call prints nothing.
    if (!Cvar_Server().level_active()) return;
    if (Script_Count() != 2) {
        Console_Printf("usage: trigger <trig> \n");
        return;
    }
    Cvar_Server().trigger_targets(Script_Word(1));
}

static void Script_TriggerList_f()
{
    if (!Cvar_Server().level_active()) return;
    Cvar_Server().list_targets();
}

static void Script_DevEcho_f()
{
    // Starts at 1 to leave out the command word. A blank follows each word, the last one too.
    for (int i = 1; i < Script_Count(); i++) Console_DevPrintf("%s ", Script_Word(i));
    Console_DevPrintf("\n");
}

// Stands behind `#` and `eval`: such a command is accepted and its words are ignored.
static void Script_Nothing_f() {}

static void Script_BindDefault_f()
{
    if (Script_Count() != 2) {
        Console_Printf("usage: bindefault <default builtin profile>\n");
        Console_Printf("\tknow bindprofiles: menu, ulv\n");
        return;
    }
    const char* profile = Script_Word(1);
    if (strcmp(profile, "menu") == 0) {
        // The binds are only queued as command text; they take effect when the command buffer
        // runs, not before this function returns.
        Cbuf_AddText("bind [ menu_up;bind ] menu_down;bind enter menu_exec\n");
    } else if (strcmp(profile, "ulv") == 0) {
        // The queued text starts with `bindefault menu`, so this command runs again from the
        // buffer and the menu keys are added to this profile.
        Cbuf_AddText("bindefault menu;bind s \"impulse 10\";bind a +moveleft;bind f +moveright\n"
                     "sensitivity 44;bind SPACE +jump;bind MOUSE1 +forward;bind MOUSE2 +back;"
                     "bind ` toggleconsole\n");
    } else if (strcmp(profile, "impulses") == 0) {
        Cbuf_AddText("bind 1 \"impulse 1\";bind 2 \"impulse 2\";bind 3 \"impulse 3\";bind 4 \"impulse 4\";"
                     "bind 5 \"impulse 5\";bind 6 \"impulse 6\";bind 7 \"impulse 7\";bind 8 \"impulse 8\";"
                     "bind 9 \"impulse 9\";bind 0 \"impulse 10\";");
    } else {
        Console_Printf("unknow '%s' bindefault\n", profile);
    }
}

// Ties each command name to its handler. `set` and `cvarlist` use handlers declared in
// core/cvar.h, while `#` and `eval` share the empty one.
void Cvar_RegisterScriptCommands()
{
    Cmd_AddCommand("#", Script_Nothing_f);
    Cmd_AddCommand("decho", Script_DevEcho_f);
    Cmd_AddCommand("set", Cvar_SetCommand_f);
    Cmd_AddCommand("dec", Script_Dec_f);
    Cmd_AddCommand("mov", Script_Mov_f);
    Cmd_AddCommand("inc", Script_Inc_f);
    Cmd_AddCommand("add", Script_Add_f);
    Cmd_AddCommand("mul", Script_Mul_f);
    Cmd_AddCommand("bound", Script_Bound_f);
    Cmd_AddCommand("concat", Script_Concat_f);
    Cmd_AddCommand("showvar", Script_ShowVar_f);
    Cmd_AddCommand("link", Script_Link_f);
    Cmd_AddCommand("accum", Script_Accum_f);
    Cmd_AddCommand("reset", Script_Reset_f);
    Cmd_AddCommand("trigger", Script_Trigger_f);
    Cmd_AddCommand("triggerlist", Script_TriggerList_f);
    Cmd_AddCommand("toggle", Script_Toggle_f);
    Cmd_AddCommand("toggletext", Script_ToggleText_f);
    Cmd_AddCommand("slider", Script_Slider_f);
    Cmd_AddCommand("combobox", Script_ComboBox_f);
    Cmd_AddCommand("cvarlist", Cvar_CvarlistCommand_f);
    Cmd_AddCommand("bindefault", Script_BindDefault_f);
    Cmd_AddCommand("eval", Script_Nothing_f);
}
