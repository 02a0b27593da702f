#pragma once
// Entity drawing passes, the held model and the model-effects table.
struct ClientEntity;

// Runs the effects of an entity's model (particles, coronas, lights, sounds).
void R_RunModelEffects(ClientEntity* entity);
// Readies the visible-entity list for this view (alpha, scale, smoothed transforms).
void R_PrepareVisibleEntities();
// Draws the visible entities of one medium, farthest first: 0 open air, 1 liquid.
void R_DrawEntityPass(int pass);
// Draws the weapon model the player holds.
void R_DrawHeldModel();
