#pragma once
// Entity drawing passes, the held model and the model-effects table.
struct ClientEntity;

// Runs the effects of an entity's model (particles, coronas, lights, sounds; gl_modeleffects.cpp).
void R_RunModelEffects(ClientEntity* entity);
// Readies the visible-entity list for this view: leaf contents, alpha and scale in range.
void R_PrepareVisibleEntities();
// Draws the visible entities of one medium, farthest first: 0 open air, 1 liquid.
void R_DrawEntityPass(int in_liquid);
// Draws the weapon model the player holds.
void R_DrawHeldModel();
// Multiplies the model-view matrix by the entity's smoothed transform; R_PlaceEntity without
// the smoothing.
void R_TransformForEntity(ClientEntity* entity, int yaw_only);
void R_PlaceEntity(ClientEntity* entity, int yaw_only);
// First- and second-generation alias models.
void R_DrawAliasEntity(ClientEntity* entity, int test_frustum);
// Set while the held model is drawn: it is placed without smoothing.
extern bool R_DrawingHeldModel;
// Set while the wireframe mode draws a brush entity the second time: outlines only.
extern bool R_DrawingOutline;
// Third-generation alias models (gl_alias3.cpp).
void R_DrawB3AliasModel(ClientEntity* entity);
// The fraction (0 to 1) of the line from start to end that is open through the world's first hull.
float R_TraceFraction(const float start[3], const float end[3]);
