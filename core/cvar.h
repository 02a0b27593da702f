#pragma once
// Console variables: named texts with a number value.

struct Cvar {
    const char* name;
    char* string;
    int archive;
    int server;
    int user;
    Cvar* link;
    int spare;
    float value;
    Cvar* next;
};
