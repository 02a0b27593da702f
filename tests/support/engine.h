#pragma once
// The engine's arenas, command system and file system for tests that load files: memory is
// set up once per test program; each test rebuilds the search path over its own game tree.
#include <string>
#include <vector>

struct Model;

// Memory_Init on a block owned by the test program, the command buffer and the built-in
// commands; the hunk mark taken afterwards is where every TestEngine_FileSystem returns to.
void TestEngine_Memory();
// The size of that block, for tests that leave the hunk a chosen amount of free space.
int TestEngine_HeapSize();

// Frees the hunk back to the start-up mark, forgets the old search path and builds a new one
// from "-basedir base" and the extra arguments.
void TestEngine_FileSystem(const std::string& base, const std::vector<std::string>& extra_args = {});

// Forgets the particle pools a renderer start-up took from this test's hunk, which the next
// test frees: a later new map would otherwise clear them over whatever is there by then.
void TestEngine_ForgetParticles();

// Makes a loaded (or hand-built) brush model the level's world: model slot 1, the world edict
// solid and pushing, and the area tree built anew over the model's bounds.
void TestEngine_UseWorld(Model* world);
// The view for the next R_RenderView: a window of that size, 90 degrees across, from a point.
void TestEngine_Look(int width, int height, float x, float y, float z, float yaw, float pitch);
