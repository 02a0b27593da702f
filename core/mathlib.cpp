#include "core/mathlib.h"

#include "core/sys.h"

#include <cmath>

// Set before start-up too, so math used before Math_InitConstants runs already has them.
float Math_DegreesToRadians = 0.017453292f;
double Math_ShortToDegrees = 360.0 / 65536.0;
double Math_DegreesToShort = 65536.0 / 360.0;

void Math_InitConstants()
{
    Math_DegreesToRadians = 0.017453292f;
    Math_ShortToDegrees = 360.0 / 65536.0;
    Math_DegreesToShort = 65536.0 / 360.0;
}

enum { PITCH = 0, YAW = 1, ROLL = 2 };

void Math_AnglesToVectors(const Vec3 angles, float* forward, float* right, float* up)
{
    float angle = angles[YAW] * Math_DegreesToRadians;
    float sy = sinf(angle), cy = cosf(angle);
    angle = angles[PITCH] * Math_DegreesToRadians;
    float sp = sinf(angle), cp = cosf(angle);

    forward[0] = cp * cy;
    forward[1] = cp * sy;
    forward[2] = -sp;
    if (!right && !up) return;

    angle = angles[ROLL] * Math_DegreesToRadians;
    float sr = sinf(angle), cr = cosf(angle);
    if (right) {
        right[0] = -sr * sp * cy + cr * sy;
        right[1] = -sr * sp * sy - cr * cy;
        right[2] = -sr * cp;
    }
    if (up) {
        up[0] = cr * sp * cy + sr * sy;
        up[1] = cr * sp * sy - sr * cy;
        up[2] = cr * cp;
    }
}

void Math_AnglesToVectorsDouble(const Vec3 angles, double* forward, double* right, double* up)
{
    constexpr double factor = 0.017453292519943295;
    double sy = sin(angles[YAW] * factor), cy = cos(angles[YAW] * factor);
    double sp = sin(angles[PITCH] * factor), cp = cos(angles[PITCH] * factor);
    double sr = sin(angles[ROLL] * factor), cr = cos(angles[ROLL] * factor);
    if (forward) {
        forward[0] = cp * cy;
        forward[1] = cp * sy;
        forward[2] = -sp;
    }
    if (right) {
        right[0] = -sr * sp * cy + cr * sy;
        right[1] = -sr * sp * sy - cr * cy;
        right[2] = -sr * cp;
    }
    if (up) {
        up[0] = cr * sp * cy + sr * sy;
        up[1] = cr * sp * sy - sr * cy;
        up[2] = cr * cp;
    }
}

float Math_NormalizeVector(float* v)
{
    float length = sqrtf(Math_DotProduct(v, v));
    if (length != 0.0f) {
        float scale = 1.0f / length;
        v[0] *= scale;
        v[1] *= scale;
        v[2] *= scale;
    }
    return length;
}

// right minus its projection on forward (forward is a unit vector).
static void Math_Orthogonalise(float* right, const float* forward)
{
    float d = Math_DotProduct(right, forward);
    right[0] -= d * forward[0];
    right[1] -= d * forward[1];
    right[2] -= d * forward[2];
}

void Math_BuildBasis(const Vec3 forward, float* right, float* up)
{
    right[0] = forward[2];
    right[1] = -forward[0];
    right[2] = forward[1];
    Math_Orthogonalise(right, forward);
    // The swizzle is parallel to forward along the diagonals ±(1,1,-1): nothing is left after the
    // projection, so take the axis forward leans on least and make that perpendicular instead.
    if (sqrtf(Math_DotProduct(right, right)) < 1e-6f) {
        int axis = 0;
        for (int i = 1; i < 3; i++)
            if (fabsf(forward[i]) < fabsf(forward[axis])) axis = i;
        right[0] = right[1] = right[2] = 0.0f;
        right[axis] = 1.0f;
        Math_Orthogonalise(right, forward);
    }
    Math_NormalizeVector(right);
    Math_CrossProduct(right, forward, up);
}

void Math_RotatePointAroundAxis(float* result, const Vec3 axis, const Vec3 point, float degrees)
{
    float right[3], up[3];
    Math_BuildBasis(axis, right, up);

    // basis: columns right, up, axis
    float basis[3][3], inverse[3][3], zrot[3][3] = {}, temp[3][3], rot[3][3];
    for (int i = 0; i < 3; i++) {
        basis[i][0] = right[i];
        basis[i][1] = up[i];
        basis[i][2] = axis[i];
    }
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) inverse[i][j] = basis[j][i];

    float angle = degrees * Math_DegreesToRadians;
    zrot[0][0] = zrot[1][1] = cosf(angle);
    zrot[0][1] = sinf(angle);
    zrot[1][0] = -sinf(angle);
    zrot[2][2] = 1.0f;

    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) temp[i][j] = basis[i][0] * zrot[0][j] + basis[i][1] * zrot[1][j] + basis[i][2] * zrot[2][j];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) rot[i][j] = temp[i][0] * inverse[0][j] + temp[i][1] * inverse[1][j] + temp[i][2] * inverse[2][j];
    for (int i = 0; i < 3; i++) result[i] = rot[i][0] * point[0] + rot[i][1] * point[1] + rot[i][2] * point[2];
}

float Math_WrapAngle(float degrees)
{
    double steps = degrees * Math_DegreesToShort;
    // NaN and the infinities have no whole number of steps: they come out as step 0.
    if (!std::isfinite(steps)) return 0.0f;
    // The whole steps modulo 65536 taken in double, so an angle past the int range (a yaw
    // that kept growing) still wraps to its place on the circle; a double that large is a
    // whole number, so fmod is exact.
    double wrapped = std::fmod(std::trunc(steps), 65536.0);
    if (wrapped < 0) wrapped += 65536.0;
    return static_cast<float>(Math_ShortToDegrees * static_cast<int>(wrapped));
}

int BoxOnPlaneSide(const Vec3 mins, const Vec3 maxs, const Plane* plane)
{
    if (plane->signbits > 7) System_Error("BoxOnPlaneSide:  Bad signbits");
    // dist1 takes the box corner furthest along the normal, dist2 the one furthest against it.
    float dist1 = 0.0f, dist2 = 0.0f;
    for (int i = 0; i < 3; i++) {
        bool negative = plane->signbits & (1 << i);
        dist1 += plane->normal[i] * (negative ? mins[i] : maxs[i]);
        dist2 += plane->normal[i] * (negative ? maxs[i] : mins[i]);
    }
    int sides = 0;
    if (dist1 >= plane->dist) sides = 1;
    if (dist2 < plane->dist) sides |= 2;
    return sides;
}
