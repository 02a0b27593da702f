#include "core/mathlib.h"

float Math_DegreesToRadians = 0.0f;
double Math_ShortToDegrees = 0.0;
double Math_DegreesToShort = 0.0;

// not built yet: every body below returns the neutral value.
void Math_InitConstants() {}
void Math_AnglesToVectors(const Vec3, float*, float*, float*) {}
void Math_AnglesToVectorsDouble(const Vec3, double*, double*, double*) {}
float Math_NormalizeVector(float*) { return 0.0f; }
void Math_BuildBasis(const Vec3, float*, float*) {}
void Math_RotatePointAroundAxis(float*, const Vec3, const Vec3, float) {}
float Math_WrapAngle(float) { return 0.0f; }
int BoxOnPlaneSide(const Vec3, const Vec3, const Plane*) { return 0; }
