/*
 * Computes a table of unit vectors on first use and hands out pointers into it. The constructor
 * finds the faces of an icosahedron, splits them twice through Middle, and copies the points out
 * in the order they were added. That order is what a stored normal index means, so corners, faces
 * and splits must keep their sequence.
 */
#include "models/anorms.h"

#include <array>
#include <cmath>
#include <vector>

namespace {

using Vec = std::array<double, 3>;

// The vector must not be zero, as its length is the divisor.
Vec Normalised(Vec v)
{
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

struct Table {
    float normals[NUM_VERTEX_NORMALS][3];

    Table()
    {
        const double phi = (1 + std::sqrt(5.0)) / 2;
        // Normal 0 first; the remaining corners in a fixed order.
        std::vector<Vec> points = {{-1, 0, phi}, {1, 0, phi},  {-1, 0, -phi}, {1, 0, -phi},
                                   {0, phi, 1},  {0, phi, -1}, {0, -phi, 1},  {0, -phi, -1},
                                   {phi, 1, 0},  {-phi, 1, 0}, {phi, -1, 0},  {-phi, -1, 0}};
        for (Vec& p : points) p = Normalised(p);
        // The twenty faces: every triple of corners at the edge length from each other.
        std::vector<std::array<int, 3>> faces;
        // Corners 0 and 1 are neighbours, so their distance after normalising is the edge length.
        const double edge = Distance(points[0], points[1]);
        auto adjacent = [&](int a, int b) { return std::fabs(Distance(points[a], points[b]) - edge) < 1e-6; };
        for (int a = 0; a < 12; ++a)
            for (int b = a + 1; b < 12; ++b)
                for (int c = b + 1; c < 12; ++c)
                    if (adjacent(a, b) && adjacent(b, c) && adjacent(a, c)) faces.push_back({a, b, c});
        // Each round adds one point per edge and makes four faces of one: 12 + 30 = 42 points,
        // then 42 + 120 = 162.
        for (int round = 0; round < 2; ++round) {
            std::vector<std::array<int, 3>> finer;
            for (const auto& f : faces) {
                const int ab = Middle(points, f[0], f[1]);
                const int bc = Middle(points, f[1], f[2]);
                const int ca = Middle(points, f[2], f[0]);
                finer.push_back({f[0], ab, ca});
                finer.push_back({f[1], bc, ab});
                finer.push_back({f[2], ca, bc});
                finer.push_back({ab, bc, ca});
            }
            faces = finer;
        }
        for (int i = 0; i < NUM_VERTEX_NORMALS; ++i)
            for (int k = 0; k < 3; ++k) normals[i][k] = static_cast<float>(points[static_cast<size_t>(i)][k]);
    }

    static double Distance(const Vec& a, const Vec& b)
    {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    }

    // The normalised middle of an edge, added once.
    static int Middle(std::vector<Vec>& points, int a, int b)
    {
        const Vec m = Normalised({points[a][0] + points[b][0], points[a][1] + points[b][1], points[a][2] + points[b][2]});
        // Two faces share an edge, so its middle is asked for twice; a second copy would shift all
        // later indices.
        for (size_t i = 0; i < points.size(); ++i)
            if (Distance(points[i], m) < 1e-9) return static_cast<int>(i);
        points.push_back(m);
        return static_cast<int>(points.size()) - 1;
    }
};

}  // namespace

const float* Mod_VertexNormal(int i)
{
    static const Table table;
    // An index out of range gets normal 0.
    if (i < 0 || i >= NUM_VERTEX_NORMALS) i = 0;
    return table.normals[i];
}
