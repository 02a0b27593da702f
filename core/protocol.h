/*
 * Names the numbers both ends of a connection must agree on: message codes, and single bits that
 * combine into masks. Each direction numbers its codes separately, so a code has meaning only once
 * the direction is known. Changing a value makes a peer built with the old one misread the stream.
 */
#pragma once
// The game protocol's message codes (version 15 with the engine's additions).

constexpr int PROTOCOL_VERSION = 15;

// Server to client.
constexpr int svc_nop = 1;
constexpr int svc_disconnect = 2;
constexpr int svc_updatestat = 3;
constexpr int svc_version = 4;
constexpr int svc_setview = 5;
constexpr int svc_sound = 6;
constexpr int svc_time = 7;
constexpr int svc_print = 8;
constexpr int svc_stufftext = 9;
constexpr int svc_setangle = 10;
constexpr int svc_serverinfo = 11;
constexpr int svc_lightstyle = 12;
constexpr int svc_updatename = 13;
constexpr int svc_updatefrags = 14;
constexpr int svc_clientdata = 15;
constexpr int svc_stopsound = 16;
constexpr int svc_updatecolors = 17;
constexpr int svc_particle = 18;
constexpr int svc_damage = 19;
constexpr int svc_spawnstatic = 20;
// 21 has no name here; closing the gap would shift the codes after it.
constexpr int svc_spawnbaseline = 22;
constexpr int svc_temp_entity = 23;
constexpr int svc_setpause = 24;
constexpr int svc_signonnum = 25;
constexpr int svc_centerprint = 26;
constexpr int svc_killedmonster = 27;
constexpr int svc_foundsecret = 28;
constexpr int svc_spawnstaticsound = 29;
constexpr int svc_intermission = 30;
constexpr int svc_finale = 31;
constexpr int svc_cdtrack = 32;
constexpr int svc_sellscreen = 33;
constexpr int svc_cutscene = 34;
constexpr int svc_showlmp = 35;
constexpr int svc_hidelmp = 36;
constexpr int svc_skybox = 37;
constexpr int svc_changefov = 38;
constexpr int svc_rexec = 39;
constexpr int svc_anchoredlmp = 41;
constexpr int svc_extendedlmp = 42;
constexpr int svc_movelmp = 43;
constexpr int svc_updatelmp = 44;
constexpr int svc_spawnstaticalpha = 45;

// Client to server.
constexpr int clc_nop = 1;
constexpr int clc_disconnect = 2;
// Also the value of svc_updatestat, which travels the other way.
constexpr int clc_move = 3;
constexpr int clc_stringcmd = 4;

// Entity update mask bits.
constexpr int U_MOREBITS = 1 << 0;
constexpr int U_ORIGIN1 = 1 << 1;
constexpr int U_ORIGIN2 = 1 << 2;
constexpr int U_ORIGIN3 = 1 << 3;
constexpr int U_ANGLE2 = 1 << 4;
constexpr int U_NOLERP = 1 << 5;
constexpr int U_FRAME = 1 << 6;
// Worth 128, above the highest svc code (45), so a byte with this bit set cannot equal one of
// those codes.
constexpr int U_SIGNAL = 1 << 7;
// From here the bits lie beyond the first byte: Message_WriteByte would cut this one (256) to 0.
constexpr int U_ANGLE1 = 1 << 8;
constexpr int U_ANGLE3 = 1 << 9;
constexpr int U_MODEL = 1 << 10;
constexpr int U_COLORMAP = 1 << 11;
constexpr int U_SKIN = 1 << 12;
constexpr int U_EFFECTS = 1 << 13;
constexpr int U_LONGENTITY = 1 << 14;
// The sign bit of a short: Message_ReadShort turns 0x8000 into -32768, whose bits 16 to 31 are all
// set, so unless masked with 0xFFFF it would also test true for U_SCALE and the bits above.
constexpr int U_EXTEND1 = 1 << 15;
constexpr int U_SCALE = 1 << 16;
constexpr int U_ALPHA = 1 << 17;
constexpr int U_GLOWSIZE = 1 << 18;
constexpr int U_GLOWRED = 1 << 19;
constexpr int U_GLOWGREEN = 1 << 20;
constexpr int U_GLOWBLUE = 1 << 21;
constexpr int U_FRAME2 = 1 << 22;
constexpr int U_EXTEND2 = 1 << 23;

// Client data bits.
constexpr int SU_VIEWHEIGHT = 1 << 0;
constexpr int SU_IDEALPITCH = 1 << 1;
constexpr int SU_PUNCH1 = 1 << 2;
constexpr int SU_PUNCH2 = 1 << 3;
constexpr int SU_PUNCH3 = 1 << 4;
constexpr int SU_VELOCITY1 = 1 << 5;
constexpr int SU_VELOCITY2 = 1 << 6;
constexpr int SU_VELOCITY3 = 1 << 7;
// Bit 8 is skipped.
constexpr int SU_ITEMS = 1 << 9;
constexpr int SU_ONGROUND = 1 << 10;
constexpr int SU_INWATER = 1 << 11;
constexpr int SU_WEAPONFRAME = 1 << 12;
constexpr int SU_ARMOR = 1 << 13;
// The highest bit here is 14, so a mask of these stays positive through Message_ReadShort.
constexpr int SU_WEAPON = 1 << 14;

// Sound packet flags.
constexpr int SND_VOLUME = 1 << 0;
constexpr int SND_ATTENUATION = 1 << 1;

// A plain number, not a bit to combine.
constexpr int DEFAULT_VIEWHEIGHT = 22;
