#pragma once
// Vector and angle math. Vectors are three floats (x, y, z); angles are degrees (pitch, yaw, roll).
#include <cstdint>
#include <limits>
#include <type_traits>

using Vec3 = float[3];

// A plane as brush maps and the collision code keep it.
struct Plane {
    Vec3 normal;
    float dist;
    uint8_t type;
    uint8_t signbits;  // bit i set when normal[i] < 0
    uint8_t pad[2];
};

extern float Math_DegreesToRadians;   // pi / 180
extern double Math_ShortToDegrees;    // 360 / 65536
extern double Math_DegreesToShort;    // 65536 / 360
void Math_InitConstants();

// forward is required; right and up may be null.
void Math_AnglesToVectors(const Vec3 angles, float* forward, float* right, float* up);
// Every output may be null.
void Math_AnglesToVectorsDouble(const Vec3 angles, double* forward, double* right, double* up);
// Scales v to unit length and returns its former length; a zero vector stays zero (returns 0).
float Math_NormalizeVector(float* v);
void Math_BuildBasis(const Vec3 forward, float* right, float* up);
// Counter-clockwise looking down the (unit) axis toward the origin.
void Math_RotatePointAroundAxis(float* result, const Vec3 axis, const Vec3 point, float degrees);
// Into [0, 360) in steps of 360/65536.
float Math_WrapAngle(float degrees);
// 1 wholly in front, 2 wholly behind, 3 crossing.
int BoxOnPlaneSide(const Vec3 mins, const Vec3 maxs, const Plane* plane);

inline float Math_DotProduct(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void Math_CrossProduct(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// A float that came from outside (a file, a save, a demo, a game program, the network) made an
// integer: truncated toward zero, NaN gives 0 and values beyond the type's range give its
// limit, where a bare cast would be undefined.
template <typename T>
constexpr T Math_FloatToInteger(double value)
{
    static_assert(std::is_integral_v<T> && sizeof(T) <= 8);
    if (value != value) return 0;
    constexpr double top = static_cast<double>(std::numeric_limits<T>::max());
    constexpr double bottom = static_cast<double>(std::numeric_limits<T>::min());
    if (value >= top) return std::numeric_limits<T>::max();
    if (value <= bottom) return std::numeric_limits<T>::min();
    return static_cast<T>(value);
}
inline int Math_FloatToInt(double value) { return Math_FloatToInteger<int>(value); }

// A distance a player or a server can set to anything a float holds: kept within a quarter of
// the float range (NaN gives 0), so that a few of them added to a place stay a number; an
// infinite one times a zero component would be NaN, which no limit stops.
inline float Math_FiniteDistance(float value)
{
    constexpr float limit = std::numeric_limits<float>::max() / 4;
    if (value != value) return 0;
    return value > limit ? limit : value < -limit ? -limit : value;
}

// A count kept for as long as the program runs (frames, packets, messages) goes round past the
// int range, modulo 2^32, where a bare increment would be undefined.
inline void Math_CountUp(int& counter, uint32_t by = 1) { counter = static_cast<int>(static_cast<uint32_t>(counter) + by); }
