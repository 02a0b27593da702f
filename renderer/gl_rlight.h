#pragma once
// Light styles, dynamic lights, light sampling and efrags.
struct ClientEntity;
struct DynamicLight;
struct Efrag;
struct ModelNode;
struct ModelSurface;

// Links a static entity into the leaves of its box.
void R_LinkStaticEntity(ClientEntity* entity);
// Returns an entity's efrags to the free list.
void R_ClearEntityEfrags(ClientEntity* entity);

// Brightness of each light style (0 to 63 follow the client's style strings; the rest stay at
// 264, what every entry gets at a new map).
extern int R_LightStyleValues[256];
// Lights marked through visibility so far; a new map restarts it.
extern int R_DynamicLightPass;

// Turns the client's style strings into this moment's brightness values.
void R_StepLightStyles();
// Marks the world surfaces the live dynamic lights can reach.
void R_MarkDynamicLights();
// Marks the surfaces under a node that a light reaches with the given bit.
void R_MarkSurfacesNearLight(const DynamicLight* light, int bit, ModelNode* node);
// Adds the marked lights to the lightmap sums of the surface being built.
void R_AddLightsToBlock(ModelSurface* surface);
// Marks through the light's visibility row, with twice its radius, the surfaces of the leaves
// this view also sees; through the tree when the light's leaf has no row.
struct Model;
void R_MarkLightThroughPVS(const DynamicLight* light, int bit, Model* world);
// The light under a point, for lighting models: its colour and where the downward line met a
// lit surface.
void R_SampleLightAt(const float* point);
extern float R_SampledLight[3];
extern float R_LightSpot[3];
// Adds the entities of a visible leaf's efrags to the visible-entity list.
void R_StoreEfrags(Efrag** list);
