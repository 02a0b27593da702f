#pragma once
// The 162 fixed unit vectors that alias-model vertices index as their normals: the vertices of
// an icosahedron subdivided twice, normal 0 being (-0.525731, 0, 0.850651). The model
// loader, the model generators and the particle fields all use this one table.

constexpr int NUM_VERTEX_NORMALS = 162;

// Normal i (0..161) as three floats.
const float* Mod_VertexNormal(int i);
