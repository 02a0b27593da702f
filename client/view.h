#pragma once
// View calculation and colour shifts.
void View_Init();
// Reads svc_damage: armour, blood and the source point, then the flash and the view kick.
void View_ParseDamage();
// Suspends the pitch drift (turning keys, mouse look).
void View_StopPitchDrift();
