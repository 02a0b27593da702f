#pragma once
// Entity relinking, interpolation and effects.

// Relinks every entity for this frame and fills the visible-entity list.
void CL_UpdateEntities();
