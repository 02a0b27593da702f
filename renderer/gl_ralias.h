#pragma once
// Frame drawing of first- and second-generation alias models: the shading table, the blended
// frames and their planar shadows.
struct AliasHeader;
struct B2AliasHeader;
struct ClientEntity;

constexpr int SHADEDOT_ROWS = 16;  // one row per 22.5 degrees of yaw
constexpr int SHADEDOT_COLUMNS = 256;  // one value per normal index byte

// Shade of a vertex normal seen by an entity turned to row's yaw step (0.70 .. 1.99).
float R_ShadeDot(int row, int normal);

// The shading chosen for the entity being drawn: its two rows, the fraction towards the second,
// and its light colour (R_SampledLight after the entity's lighting).
struct AliasShading {
    int row;       // the yaw step above the entity's yaw
    int next_row;  // the step below
    float fraction;
};
extern AliasShading R_AliasShading;

// Picks the two rows on either side of a yaw and the fraction between them.
AliasShading R_ShadingForYaw(float yaw);

// Shade of a vertex whose pose normals are `previous` and `current`, blended between them and
// then between the two rows.
float R_AliasVertexShade(int previous, int current, float blend);

// Draws the entity's frame, blended from its previous pose; the caller has set the transform,
// the texture and the lighting.
void GL_DrawAliasBlendedFrame(int frame, const AliasHeader* header, ClientEntity* entity);
// The flattened shadow of the two poses on the ground under the entity; the caller sets the
// colour and the yaw-only transform.
void GL_DrawBlendedShadow(const AliasHeader* header, int pose1, int pose2, ClientEntity* entity);
// Draws a second-generation frame interpolated at 10 frames a second, then its shadow.
void R_SetupB2AliasFrame(int frame, const B2AliasHeader* header, ClientEntity* entity);

