/*
 * Draws the status bar at the bottom of the screen, the score tables, the intermission totals and
 * the finale picture from the stats, item bits and score records in client_level. StatusBar_Init
 * has to run first, because it fills the picture pointers that the drawing code uses.
 * StatusBar_Draw then chooses between the scoreboard and the normal bar. Pieces of the bar go
 * through BarX and BarY and so share one origin, while the rankings and the intermission work in
 * screen coordinates. The score tables share frag_order, which each of them rebuilds through
 * StatusBar_SortFrags before reading it.
 */
#include "client/sbar.h"

#include "client/cl_draw.h"
#include "client/cl_main.h"
#include "client/client.h"
#include "client/menu/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "renderer/gl_draw.h"
#include "renderer/gl_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

bool StatusBar_ShowScores = false;

namespace {

// These item constants are bit numbers for Has, not masks.
constexpr int kItemSardonyxKey1 = 17;
constexpr int kItemInvisibility = 19;
constexpr int kItemInvulnerability = 20;
constexpr int kItemQuad = 22;
// Unlike the bit numbers above, this is a value of the active weapon stat. The Mesal weapons are
// this value shifted left by 0 to 4, so they run from 4096 to 65536.
constexpr int kActiveMesalWeapons = 4096;

// Guards StatusBar_Init, which would otherwise load the pictures and add its commands again on a
// second call.
bool pictures_loaded = false;

Picture* numbers[2][11];  // normal, red; digits 0 to 9 then the minus
Picture* colon_picture;
Picture* slash_picture;
// The first index is what WeaponFrame returns: 0 for owned, 1 for active, 2 to 6 for the pick-up
// flash.
Picture* weapons[7][7];  // frame row, column
Picture* ammo_icons[4];
Picture* armour_icons[3];
// Entry i belongs to item bit 17 + i, so the order of loading must follow the order of the bits.
Picture* item_icons[6];
Picture* sigils[4];
// The health class rises with health: row 0 is the lowest and row 4 the highest.
Picture* faces[5][2];  // health class, pain
Picture* face_invis;
Picture* face_invuln;
Picture* face_invis_invuln;
Picture* face_quad;
Picture* bar_picture;
Picture* inventory_picture;
Picture* scorebar_picture;
// Sardonyx edition.
Picture* sardonyx_weapons[7][5];
Picture* sardonyx_items[2];
// Mesal edition.
Picture* mesal_invbar[2];
Picture* mesal_weapons[5];
Picture* mesal_items[2];
Picture* mesal_teambord;
Picture* mesal_ammo[3];

// Indexes into client_level.scores, best first. Only the first frag_count entries are valid, and
// they go stale when the scores change until the next StatusBar_SortFrags.
int frag_order[CL_MAX_SCOREBOARD];
int frag_count = 0;

Picture* Wad(const char* name) { return Client_Drawing.wad_picture(name); }

// The format must hold exactly one int conversion, since n is the only argument passed.
Picture* WadF(const char* format, int n)
{
    char name[64];
    std::snprintf(name, sizeof name, format, n);
    return Wad(name);
}

Picture* WadS(const char* prefix, const char* kind)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s%s", prefix, kind);
    return Wad(name);
}

Picture* WadFrame(int frame, const char* kind)
{
    char name[64];
    std::snprintf(name, sizeof name, "inva%i_%s", frame, kind);
    return Wad(name);
}

int ScreenWidth() { return VID_ConsoleWidth; }
int ScreenHeight() { return VID_ConsoleHeight; }

// Bars are centred under a 320-pixel column, except in deathmatch where they start at the left.
int BarX(int x) { return x + (client_level.gametype == 1 ? 0 : (ScreenWidth() - 320) >> 1); }
// Bar y 0 is the top of the lowest 24 pixel rows. Negative values reach the strip above, so -24 is
// 48 pixels from the bottom of the screen.
int BarY(int y) { return y + ScreenHeight() - 24; }

void BarPicture(int x, int y, Picture* picture)
{
    Client_Drawing.picture_alpha(BarX(x), BarY(y), picture, Cvar_GetValue("sbar_alpha"));
}

void BarPictureAlpha(int x, int y, Picture* picture, float alpha)
{
    Client_Drawing.picture_alpha(BarX(x), BarY(y), picture, alpha);
}

void BarCharacter(int x, int y, int code) { Client_Drawing.glyph(BarX(x) + 4, BarY(y), code); }

void BarText(int x, int y, const char* text) { Client_Drawing.color_text(BarX(x), BarY(y), text, 0); }

// There is no range check here, so callers pass a STAT_ constant or a small fixed offset from one.
int Stat(int index) { return client_level.stats[index]; }
// Takes a bit number from 0 to 31, not a mask: Has(22) tests 0x400000.
bool Has(int bit) { return (client_level.items & (1 << bit)) != 0; }

// One byte holds both colours, the top in the high four bits and the bottom in the low four. Each
// picks a row of 16 palette entries, and the 8 lands in the middle of it: 0x4d gives 72 for the
// top and 216 for the bottom.
int PlayerTop(int colors) { return (colors & 0xf0) + 8; }
int PlayerBottom(int colors) { return ((colors & 15) << 4) + 8; }

// The number as text, cut to its last `digits` characters; `pad` is how many digit cells the
// text stands right of x.
const char* NumberText(int value, int digits, int* pad)
{
    // The result points into this one buffer, so it is good only until the next call. Sixteen
    // bytes hold any int, the longest being -2147483648 with 11 characters.
    static char text[16];
    digits = std::clamp(digits, 1, 10);
    std::snprintf(text, sizeof text, "%d", value);
    int length = static_cast<int>(std::strlen(text));
    *pad = 0;
    // With 3 digits, 1234 becomes "234" with a pad of 0, while 7 stays "7" with a pad of 2.
    if (length > digits) return text + (length - digits);
    *pad = digits - length;
    return text;
}

// Expects only a digit or a minus, which is all that NumberText produces; another character would
// index outside the row.
Picture* DigitPicture(char c, int red)
{
    int set = red ? 1 : 0;
    return numbers[set][c == '-' ? 10 : c - '0'];
}

// The flash frame of a weapon picked up at `gettime`: 2 to 6 for the first second, then 1 for
// the active weapon and 0 for the others. A pick-up time ahead of the clock counts as old.
int WeaponFrame(float gettime, bool active)
{
    // Counts tenths of a second since the pick-up. The five flash frames run twice in the second:
    // a count of 2 gives frame 4, and so does a count of 7.
    int flash = Math_FloatToInt((client_level.time - gettime) * 10);
    if (flash >= 0 && flash < 10) return (flash % 5) + 2;
    return active ? 1 : 0;
}

int MaxScoreRecords()
{
    if (!client_level.scores) return 0;
    // The clamp keeps loops over the records, and the writes into frag_order, within the array
    // whatever maxclients says.
    return std::clamp(client_level.maxclients, 0, CL_MAX_SCOREBOARD);
}

// The buffer must hold 16 bytes. Short numbers are padded on the left, 7 becoming two spaces and a
// 7, so callers can read three characters without looking for the end.
void ThreeDigits(char* out, int value) { std::snprintf(out, 16, "%3i", value); }

void DrawSoloScoreboard()
{
    char text[64];
    std::snprintf(text, sizeof text, "Monsters:%3i /%3i", Stat(STAT_MONSTERS), Stat(STAT_TOTALMONSTERS));
    BarText(8, 4, text);
    std::snprintf(text, sizeof text, "Secrets :%3i /%3i", Stat(STAT_SECRETS), Stat(STAT_TOTALSECRETS));
    BarText(8, 12, text);
    // The server's clock may say anything: the fields saturate instead of overflowing.
    int minutes = Math_FloatToInt(client_level.time / 60);
    // Takes the whole minutes off to leave the rest: a time of 125 gives 2 minutes and 5 seconds.
    // The two digits are printed apart so that this reads 2:05 and not 2:5.
    int seconds = Math_FloatToInt(client_level.time - 60.0 * minutes);
    std::snprintf(text, sizeof text, "Time :%3i:%i%i", minutes, seconds / 10, seconds % 10);
    BarText(184, 4, text);
    // The level name may fill its array with no terminator, so the length is bounded here and the
    // copy has one byte more for the zero.
    int length = static_cast<int>(strnlen(client_level.levelname, sizeof client_level.levelname));
    char name[sizeof client_level.levelname + 1];
    std::memcpy(name, client_level.levelname, length);
    name[length] = 0;
    // Half of an 8-pixel character is 4 pixels, so this centres the name on bar x 232.
    BarText(232 - length * 4, 12, name);
}

void DrawArmour()
{
    // Invulnerability replaces the whole armour display, so the return keeps the real value and
    // the armour icon from being drawn over it.
    if (Has(kItemInvulnerability)) {
        StatusBar_DrawNumber(24, 0, 666, 3, 1);
        BarPicture(0, 0, Client_Drawing.wad_picture("disc"));
        return;
    }
    int armour = Stat(STAT_ARMOR);
    // The Mesal edition keeps its armour in bits 23 to 25 instead of 13 to 15, and it draws the
    // number whatever mod_minimalsbar says.
    if (COM_MesalEdition) {
        StatusBar_DrawNumber(24, 0, armour, 3, armour <= 25);
        if (Has(25)) BarPicture(0, 0, armour_icons[2]);
        else if (Has(24)) BarPicture(0, 0, armour_icons[1]);
        else if (Has(23)) BarPicture(0, 0, armour_icons[0]);
        return;
    }
    if (!mod_minimalsbar.value) StatusBar_DrawNumber(24, 0, armour, 3, armour <= 25);
    // Tested from the highest bit down, so a single icon is drawn even if several bits are set.
    if (Has(15)) BarPicture(0, 0, armour_icons[2]);
    else if (Has(14)) BarPicture(0, 0, armour_icons[1]);
    else if (Has(13)) BarPicture(0, 0, armour_icons[0]);
}

void DrawAmmoIcon()
{
    if (COM_MesalEdition) {
        // In the order of the pictures: the first four entries use the shared ammo icons and the
        // last three use mesal_ammo, so bit 27 at index 5 takes mesal_ammo[1]. The first bit found
        // wins.
        static const int bits[7] = {7, 8, 9, 10, 26, 27, 28};
        for (int i = 0; i < 7; ++i)
            if (Has(bits[i])) {
                BarPicture(224, 0, i < 4 ? ammo_icons[i] : mesal_ammo[i - 4]);
                return;
            }
        return;
    }
    if (mod_minimalsbar.value) return;
    for (int i = 0; i < 4; ++i)
        if (Has(8 + i)) {
            BarPicture(224, 0, ammo_icons[i]);
            return;
        }
}

// Runs after the ordinary weapons in StatusBar_DrawInventory, because the slot at x 96 already
// holds the picture for bit 4 and may have to be painted over here.
void DrawSardonyxWeapons(float weapons_alpha)
{
    // The order matters: bit 4 comes before bit 16 so that grenade_flashing is settled when the
    // last entry reads it.
    static const int bits[4] = {23, 7, 4, 16};
    bool grenade_flashing = false;
    int active = Stat(STAT_ACTIVEWEAPON);
    for (int i = 0; i < 4; ++i) {
        if (!Has(bits[i])) continue;
        // The active weapon stat is a mask with one bit set, hence the shift before the
        // comparison.
        int frame = WeaponFrame(client_level.item_gettime[bits[i]], active == (1 << bits[i]));
        if (i < 2) {
            BarPictureAlpha(176 + 24 * i, -16, sardonyx_weapons[frame][i], weapons_alpha);
        } else if (i == 2) {
            // With both bits 4 and 16 owned, one slot serves two weapons. The bit 4 picture
            // appears only while that weapon is active or flashing, and the flag then stops the
            // bit 16 entry from covering it. With bit 4 alone nothing is drawn, and the ordinary
            // picture stays.
            if (Has(16) && frame) {
                grenade_flashing = true;
                BarPictureAlpha(96, -16, sardonyx_weapons[frame][2], weapons_alpha);
            }
        } else if (Has(4)) {
            // Both weapons are owned here. Bit 16 shows its own active or flash frame, and when
            // neither weapon has one the slot falls back to the idle picture in column 3.
            if (frame && !grenade_flashing)
                BarPictureAlpha(96, -16, sardonyx_weapons[frame][3], weapons_alpha);
            else if (!grenade_flashing)
                BarPictureAlpha(96, -16, sardonyx_weapons[0][3], weapons_alpha);
        } else {
            // Only bit 16 is owned, so its own column is used at every frame.
            BarPictureAlpha(96, -16, sardonyx_weapons[frame][4], weapons_alpha);
        }
    }
}

}  // namespace

void StatusBar_Init()
{
    if (pictures_loaded) return;
    for (int i = 0; i < 10; ++i) {
        numbers[0][i] = WadF("num_%i", i);
        numbers[1][i] = WadF("anum_%i", i);
    }
    numbers[0][10] = Wad("num_minus");
    numbers[1][10] = Wad("anum_minus");
    colon_picture = Wad("num_colon");
    slash_picture = Wad("num_slash");

    static const char* const columns[7] = {"shotgun", "sshotgun", "nailgun", "snailgun", "rlaunch", "srlaunch",
                                           "lightng"};
    for (int c = 0; c < 7; ++c) {
        weapons[0][c] = WadS("inv_", columns[c]);
        weapons[1][c] = WadS("inv2_", columns[c]);
        // The files count flash frames from 1 to 5, while the table keeps them in rows 2 to 6,
        // after the idle and active pictures.
        for (int f = 0; f < 5; ++f) weapons[2 + f][c] = WadFrame(f + 1, columns[c]);
    }
    static const char* const ammo[4] = {"sb_shells", "sb_nails", "sb_rocket", "sb_cells"};
    for (int i = 0; i < 4; ++i) ammo_icons[i] = Wad(ammo[i]);
    for (int i = 0; i < 3; ++i) armour_icons[i] = WadF("sb_armor%i", i + 1);
    static const char* const items[6] = {"sb_key1", "sb_key2", "sb_invis", "sb_invuln", "sb_suit", "sb_quad"};
    for (int i = 0; i < 6; ++i) item_icons[i] = Wad(items[i]);
    for (int i = 0; i < 4; ++i) sigils[i] = WadF("sb_sigil%i", i + 1);
    for (int i = 0; i < 5; ++i) {
        // The files are numbered the other way round from the table: face1 goes to row 4 and face5
        // to row 0.
        faces[4 - i][0] = WadF("face%i", i + 1);
        faces[4 - i][1] = WadF("face_p%i", i + 1);
    }
    face_invis = Wad("face_invis");
    face_invuln = Wad("face_invul2");
    face_invis_invuln = Wad("face_inv2");
    face_quad = Wad("face_quad");

    Cmd_AddCommand("+showscores", [] { StatusBar_ShowScores = true; });
    Cmd_AddCommand("-showscores", [] { StatusBar_ShowScores = false; });

    bar_picture = Wad("sbar");
    inventory_picture = Wad("ibar");
    scorebar_picture = Wad("scorebar");

    // The edition pictures are loaded only under their flag. The drawing code tests the same flag
    // before it uses them, and a new use must do so too.
    if (COM_SardonyxEdition) {
        static const char* const kinds[5] = {"laser", "mjolnir", "gren_prox", "prox_gren", "prox"};
        for (int c = 0; c < 5; ++c) {
            sardonyx_weapons[0][c] = WadS("inv_", kinds[c]);
            sardonyx_weapons[1][c] = WadS("inv2_", kinds[c]);
            for (int f = 0; f < 5; ++f) sardonyx_weapons[2 + f][c] = WadFrame(f + 1, kinds[c]);
        }
        sardonyx_items[0] = Wad("sb_wsuit");
        sardonyx_items[1] = Wad("sb_eshld");
    }
    if (COM_MesalEdition) {
        mesal_invbar[0] = Wad("r_invbar1");
        mesal_invbar[1] = Wad("r_invbar2");
        static const char* const kinds[5] = {"r_lava", "r_superlava", "r_gren", "r_multirock", "r_plasma"};
        for (int i = 0; i < 5; ++i) mesal_weapons[i] = Wad(kinds[i]);
        mesal_items[0] = Wad("r_shield1");
        mesal_items[1] = Wad("r_agrav1");
        mesal_teambord = Wad("r_teambord");
        mesal_ammo[0] = Wad("r_ammolava");
        mesal_ammo[1] = Wad("r_ammomulti");
        mesal_ammo[2] = Wad("r_ammoplasma");
    }
    pictures_loaded = true;
}

void StatusBar_ResetForTests()
{
    // Only the flag is cleared. The pointers keep their old values until StatusBar_Init fills them
    // again.
    pictures_loaded = false;
    StatusBar_ShowScores = false;
}

void StatusBar_DrawNumber(int x, int y, int value, int digits, int red)
{
    int pad = 0;
    const char* text = NumberText(value, digits, &pad);
    // Aligns the number to the right of its field: 42 in 3 digits has a pad of 1 and starts 24
    // pixels in.
    x += pad * 24;
    for (; *text; ++text, x += 24) BarPicture(x, y, DigitPicture(*text, red));
}

void StatusBar_DrawBigNumber(int x, int y, int value, int digits, int red)
{
    int pad = 0;
    const char* text = NumberText(value, digits, &pad);
    x += pad * 24;
    // Lays the digits out as StatusBar_DrawNumber does, but goes straight to the drawing code,
    // past BarX, BarY and sbar_alpha.
    for (; *text; ++text, x += 24) Client_Drawing.picture(x, y, DigitPicture(*text, red));
}

void StatusBar_SortFrags()
{
    frag_count = 0;
    int records = MaxScoreRecords();
    PlayerScore* scores = client_level.scores;
    // A record with an empty name is an unused slot and takes no place in the order.
    for (int i = 0; i < records; ++i)
        if (scores[i].name[0]) frag_order[frag_count++] = i;
    // A bubble sort that swaps only on a strict difference, which is what keeps ties in index
    // order: frags of 3, 7 and 7 give the order 1, 2, 0.
    for (int i = 0; i < frag_count; ++i)
        for (int j = 0; j < frag_count - 1 - i; ++j)
            if (scores[frag_order[j]].frags < scores[frag_order[j + 1]].frags)
                std::swap(frag_order[j], frag_order[j + 1]);
}

int StatusBar_FragOrderCount() { return frag_count; }
// Returns -1 for a place outside the list, so a caller must check before using the result as an
// index.
int StatusBar_FragOrder(int place) { return place >= 0 && place < frag_count ? frag_order[place] : -1; }

void StatusBar_DrawInventory()
{
    int active = Stat(STAT_ACTIVEWEAPON);
    // The Mesal strip has two pictures, the first for when one of the edition's own weapons is
    // active.
    if (COM_MesalEdition) BarPicture(0, -24, mesal_invbar[active >= kActiveMesalWeapons ? 0 : 1]);
    else BarPicture(0, -24, inventory_picture);

    float weapons_alpha = Cvar_GetValue("sbar_weaponsalpha");
    for (int i = 0; i < 7; ++i) {
        if (!Has(i)) continue;
        int frame = WeaponFrame(client_level.item_gettime[i], active == (1 << i));
        BarPictureAlpha(24 * i, -16, weapons[frame][i], weapons_alpha);
    }
    if (COM_SardonyxEdition) DrawSardonyxWeapons(weapons_alpha);
    // These are drawn only while active, over the ordinary columns 2 to 6: a stat of 16384 is 4096
    // shifted by 2, which lands at x 96.
    if (COM_MesalEdition && active >= kActiveMesalWeapons)
        for (int i = 0; i < 5; ++i)
            if (active == (kActiveMesalWeapons << i)) BarPicture(48 + 24 * i, -16, mesal_weapons[i]);

    if (!mod_minimalsbar.value) {
        for (int i = 0; i < 4; ++i) {
            char text[16];
            // Relies on the four ammo stats following STAT_SHELLS without a gap.
            ThreeDigits(text, Stat(STAT_SHELLS + i));
            for (int c = 0; c < 3; ++c)
                if (text[c] != ' ') BarCharacter(48 * i + 6 + 8 * c, -24, text[c] - 30);
        }
        for (int i = 0; i < 6; ++i) {
            // The Sardonyx edition shows the two keys on the main bar instead, in StatusBar_Draw.
            if (COM_SardonyxEdition && i < 2) continue;
            if (Has(kItemSardonyxKey1 + i)) BarPicture(192 + 16 * i, -16, item_icons[i]);
        }
    }
    if (COM_SardonyxEdition)
        for (int i = 0; i < 2; ++i)
            if (Has(24 + i)) BarPicture(288 + 16 * i, -16, sardonyx_items[i]);
    if (COM_MesalEdition) {
        for (int i = 0; i < 2; ++i)
            if (Has(29 + i)) BarPicture(288 + 16 * i, -16, mesal_items[i]);
    } else if (!mod_minimalsbar.value) {
        // Bits 28 to 31. The Mesal edition uses 28 to 30 for ammo and items of its own, which is
        // why sigils are left to the other branch.
        for (int i = 0; i < 4; ++i)
            if (Has(28 + i)) BarPicture(288 + 8 * i, -16, sigils[i]);
    }
}

void StatusBar_DrawFrags()
{
    StatusBar_SortFrags();
    int shown = std::min(frag_count, 4);
    // Counted in cells of 8 pixels. Each of the four boxes takes 4 cells, so they start at bar x
    // 184, 216, 248 and 280.
    int x = 23;
    int xoffset = BarX(0);
    for (int i = 0; i < shown; ++i, x += 4) {
        const PlayerScore& score = client_level.scores[frag_order[i]];
        // Fills take screen coordinates, so the bar offset is added by hand. The two bands of 4
        // and 3 rows lie just under the top edge of the strip.
        Client_Drawing.fill_color(xoffset + x * 8 + 10, ScreenHeight() - 47, 28, 4, PlayerTop(score.colors));
        Client_Drawing.fill_color(xoffset + x * 8 + 10, ScreenHeight() - 43, 28, 3, PlayerBottom(score.colors));
        char text[16];
        ThreeDigits(text, score.frags);
        for (int c = 0; c < 3; ++c) BarCharacter((x + 1 + c) * 8, -24, static_cast<unsigned char>(text[c]));
        // The view entity counts players from 1 and the score records from 0: entity 3 owns record
        // 2.
        if (frag_order[i] == client_level.viewentity - 1) {
            BarCharacter(x * 8 + 2, -24, 16);
            BarCharacter(x * 8 + 28, -24, 17);
        }
    }
}

void StatusBar_DrawFace()
{
    // Among whole numbers this means teamplay 4, 5 or 6. The face then gives way to a plate with
    // the player's colours and frags.
    if (COM_MesalEdition && client_level.maxclients != 1 && teamplay.value > 3 && teamplay.value < 7) {
        int index = client_level.viewentity - 1;
        // Checked before indexing, because a view entity of 0 would give record -1.
        if (!client_level.scores || index < 0 || index >= MaxScoreRecords()) return;
        const PlayerScore& score = client_level.scores[index];
        int top = PlayerTop(score.colors);
        BarPicture(112, 0, mesal_teambord);
        Client_Drawing.fill_color(BarX(113), BarY(0) + 3, 22, 9, top);
        Client_Drawing.fill_color(BarX(113), BarY(0) + 12, 22, 9, PlayerBottom(score.colors));
        char text[16];
        ThreeDigits(text, score.frags);
        for (int c = 0; c < 3; ++c) {
            // A top of 8 means the high colour bits are zero. The digits then use the other glyph
            // run, as the ammo counts do.
            if (top == 8) {
                if (text[c] != ' ') BarCharacter(109 + 7 * c, 3, text[c] - 30);
            } else {
                BarCharacter(109 + 7 * c, 3, static_cast<unsigned char>(text[c]));
            }
        }
        return;
    }
    Picture* face;
    // The pair is tested first, because either single test further down would also match it. Quad
    // in turn hides a lone invisibility or invulnerability.
    if (Has(kItemInvisibility) && Has(kItemInvulnerability)) face = face_invis_invuln;
    else if (Has(kItemQuad)) face = face_quad;
    else if (Has(kItemInvisibility)) face = face_invis;
    else if (Has(kItemInvulnerability)) face = face_invuln;
    else {
        int health = Stat(STAT_HEALTH);
        // One class for every 20 points: health 45 gives 2.25 and so row 2. The clamp sends
        // negative health to row 0.
        int level = health >= 100 ? 4 : std::clamp(static_cast<int>(health * 0.05f), 0, 4);
        // View_ParseDamage sets face_anim_time 0.2 seconds ahead, and the pain face shows until
        // the clock passes it.
        face = faces[level][client_level.face_anim_time >= client_level.time ? 1 : 0];
    }
    BarPicture(112, 0, face);
}

void StatusBar_DrawScoreboard()
{
    DrawSoloScoreboard();
    if (client_level.gametype == 1) StatusBar_DrawRanking();
}

void StatusBar_DrawRanking()
{
    SCR_CopyEverything = true;
    SCR_FullUpdate = 0;
    Picture* title = Client_Drawing.cache_picture("gfx/ranking.lmp");
    // A title that failed to load counts as zero wide, which avoids reading through a null
    // pointer.
    Menu_DrawPicture((320 - (title ? title->width : 0)) / 2, 8, title);
    StatusBar_SortFrags();
    int x = ((ScreenWidth() - 320) >> 1) + 80;
    int y = 40;
    for (int i = 0; i < frag_count; ++i, y += 10) {
        int index = frag_order[i];
        const PlayerScore& score = client_level.scores[index];
        Client_Drawing.fill_color(x, y, 40, 4, PlayerTop(score.colors));
        Client_Drawing.fill_color(x, y + 4, 40, 4, PlayerBottom(score.colors));
        char text[16];
        ThreeDigits(text, score.frags);
        for (int c = 0; c < 3; ++c) Client_Drawing.glyph(x + 8 + 8 * c, y, static_cast<unsigned char>(text[c]));
        if (index == client_level.viewentity - 1) Client_Drawing.glyph(x - 8, y, 12);
        Client_Drawing.color_text(x + 64, y, score.name, 0);
    }
}

void StatusBar_DrawMiniRanking()
{
    int lines = SCR_StatusBarLines;
    // The list starts at x 324, right of the 320-pixel bar, so narrow screens have no room for it.
    if (ScreenWidth() < 512 || !lines) return;
    SCR_CopyEverything = true;
    SCR_FullUpdate = 0;
    StatusBar_SortFrags();
    int y = ScreenHeight() - lines;
    // Rows are 8 pixels high: 48 status bar lines make 6 rows, and fewer than 3 rows show nothing.
    int rows = lines / 8;
    if (rows < 3) return;
    int first = 0;
    for (int i = 0; i < frag_count; ++i)
        if (frag_order[i] == client_level.viewentity - 1) {
            // Puts the local player near the middle of the window. At place 7 of 10 with 6 rows,
            // the window starts at place 4.
            first = i - rows / 2;
            break;
        }
    // Pulls the window back so that it does not run past the last player. With fewer players than
    // rows the difference is negative, and the outer bound makes it 0.
    first = std::max(0, std::min(first, frag_count - rows));
    const int x = 324;
    for (int i = first; i < frag_count && y < ScreenHeight() - 8; ++i, y += 8) {
        int index = frag_order[i];
        const PlayerScore& score = client_level.scores[index];
        Client_Drawing.fill_color(x, y + 1, 40, 3, PlayerTop(score.colors));
        Client_Drawing.fill_color(x, y + 4, 40, 4, PlayerBottom(score.colors));
        char text[16];
        ThreeDigits(text, score.frags);
        for (int c = 0; c < 3; ++c) Client_Drawing.glyph(x + 8 + 8 * c, y, static_cast<unsigned char>(text[c]));
        if (index == client_level.viewentity - 1) {
            Client_Drawing.glyph(x, y, 16);
            Client_Drawing.glyph(x + 32, y, 17);
        }
        Client_Drawing.color_text(x + 48, y, score.name, 0);
    }
}

void StatusBar_Draw()
{
    // A console that covers the whole screen hides the bar, so nothing is drawn.
    if (SCR_ConsoleLines >= ScreenHeight() && ScreenHeight() > 0) return;
    SCR_CopyEverything = true;
    // The first 24 lines belong to the main bar, so the inventory strip appears only when there
    // are more.
    if (SCR_StatusBarLines > 24) {
        StatusBar_DrawInventory();
        if (client_level.maxclients != 1) StatusBar_DrawFrags();
    }
    // A dead player gets the scoreboard without asking, and it is drawn even when the status bar
    // has no lines.
    if (StatusBar_ShowScores || Stat(STAT_HEALTH) <= 0) {
        BarPicture(0, 0, scorebar_picture);
        StatusBar_DrawScoreboard();
    } else if (SCR_StatusBarLines) {
        BarPicture(0, 0, bar_picture);
        if (COM_SardonyxEdition) {
            // Both keys share one column of the main bar, one above the other.
            // StatusBar_DrawInventory skips them for this edition.
            if (Has(17)) BarPicture(209, 3, item_icons[0]);
            if (Has(18)) BarPicture(209, 12, item_icons[1]);
        }
        DrawArmour();
        if (!mod_minimalsbar.value) StatusBar_DrawFace();
        int health = Stat(STAT_HEALTH);
        // The digit count comes from a variable that can hold anything; NumberText limits it to 1
        // to 10.
        StatusBar_DrawNumber(136, 0, health, Math_FloatToInt(mod_hdigits.value), health <= 25);
        DrawAmmoIcon();
        if (!mod_minimalsbar.value) {
            int ammo = Stat(STAT_AMMO);
            StatusBar_DrawNumber(248, 0, ammo, 3, ammo <= 10);
        }
    }
    if (ScreenWidth() > 320 && client_level.gametype == 1) StatusBar_DrawMiniRanking();
}

void StatusBar_DrawIntermission()
{
    SCR_CopyEverything = true;
    SCR_FullUpdate = 0;
    // Deathmatch ends on the ranking alone, without the time, secrets and monsters.
    if (client_level.gametype == 1) {
        StatusBar_DrawRanking();
        return;
    }
    int w = static_cast<int>(static_cast<unsigned>(ScreenWidth()) / 2);
    int h = static_cast<int>(static_cast<unsigned>(ScreenHeight()) / 2);
    Client_Drawing.picture(w - 94, h - 96, Client_Drawing.cache_picture("gfx/complete.lmp"));
    Client_Drawing.picture(w - 160, h - 64, Client_Drawing.cache_picture("gfx/inter.lmp"));
    // A completed time from a broken message would pick digit pictures outside the set.
    int completed = std::max(client_level.completed_time, 0);
    // A completed time of 125 gives 2 minutes and 5 seconds, drawn as the digits 0 and 5. The
    // remainder stays within 0 to 59, so both picture indexes are valid.
    int minutes = completed / 60;
    StatusBar_DrawBigNumber(w, h - 56, minutes, 3, 0);
    int seconds = completed - minutes * 60;
    Client_Drawing.picture(w + 74, h - 56, colon_picture);
    Client_Drawing.picture(w + 86, h - 56, numbers[0][seconds / 10]);
    Client_Drawing.picture(w + 106, h - 56, numbers[0][seconds % 10]);
    StatusBar_DrawBigNumber(w, h - 16, Stat(STAT_SECRETS), 3, 0);
    Client_Drawing.picture(w + 72, h - 16, slash_picture);
    StatusBar_DrawBigNumber(w + 80, h - 16, Stat(STAT_TOTALSECRETS), 3, 0);
    StatusBar_DrawBigNumber(w, h + 24, Stat(STAT_MONSTERS), 3, 0);
    Client_Drawing.picture(w + 72, h + 24, slash_picture);
    StatusBar_DrawBigNumber(w + 80, h + 24, Stat(STAT_TOTALMONSTERS), 3, 0);
}

void StatusBar_DrawFinale()
{
    SCR_CopyEverything = true;
    Picture* picture = Client_Drawing.cache_picture("gfx/finale.lmp");
    // As with the ranking title, a missing picture counts as zero wide.
    Client_Drawing.picture((ScreenWidth() - (picture ? picture->width : 0)) / 2, 16, picture);
}
