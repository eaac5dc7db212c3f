// SPDX-License-Identifier: MIT
// The web layer's evaluators, which GLU hands every patch of the surface to:
// their points and automatic normals against the tests' own B-spline
// evaluator, over ranges and strides as GLU gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bspline.h"
#include "evaluator.h"

namespace {

// A Bezier patch is a B-spline of one span: clamped knots over [0, 1].
std::vector<float> bezierKnots(int order)
{
    std::vector<float> knots(static_cast<size_t>(order), 0.0f);
    knots.resize(static_cast<size_t>(2 * order), 1.0f);
    return knots;
}

// A bumpy patch of uorder x vorder points, laid out with padding between
// points and rows as GLU's strides may be; and the same patch for the oracle.
struct Patch {
    int uorder, vorder, size;
    std::vector<float> floats;
    BSplineSurface oracle;
    int ustride() const { return (vorder * (size + 1)) + 2; }
    int vstride() const { return size + 1; }
};

Patch makePatch(int uorder, int vorder, int size)
{
    Patch p{uorder, vorder, size, {}, {bezierKnots(uorder), bezierKnots(vorder), 0, {}}};
    p.floats.assign(static_cast<size_t>(uorder * p.ustride()), -99.0f);
    for (int i = 0; i < uorder; i++) {
        p.oracle.rows.emplace_back();
        for (int j = 0; j < vorder; j++) {
            const Vec3 v{i * 1.5, std::sin((i * 3.0) + j) * 2.0, j * 0.75 + (i * j * 0.1)};
            float *out = &p.floats[static_cast<size_t>((i * p.ustride()) + (j * p.vstride()))];
            out[0] = static_cast<float>(v.x);
            out[1] = static_cast<float>(v.y);
            out[2] = static_cast<float>(v.z);
            p.oracle.rows.back().push_back(v);
        }
    }
    return p;
}

// The oracle's surface at the map's (u, v) over [u1, u2] x [v1, v2].
const float u1 = 2.0f, u2 = 5.0f, v1 = -1.0f, v2 = 3.0f;
Vec3 expected(const BSplineSurface &s, int uorder, int vorder, double u, double v)
{
    const double a = (u - u1) / (u2 - u1), b = (v - v1) / (v2 - v1);
    // Each row a curve in v, then the column of their points a curve in u.
    std::vector<Vec3> column;
    for (const auto &row : s.rows)
        column.push_back(deBoor(s.tKnots, vorder, row, b));
    return deBoor(s.sKnots, uorder, column, a);
}

}  // namespace

TEST(Evaluator, PointsAndNormalsOfPatchesAreTheBezierSurfaces)
{
    // Orders as GLU's quadratic patches have them, and unequal ones, so that
    // a swap of u and v shows.
    for (const auto &orders : {std::pair<int, int>{3, 3}, {4, 2}, {2, 5}}) {
        const Patch p = makePatch(orders.first, orders.second, 3);
        web::Map2 map;
        ASSERT_TRUE(web::define(map, 3, u1, u2, p.ustride(), p.uorder, v1, v2, p.vstride(),
                                p.vorder, p.floats.data()));
        for (float u : {2.0f, 2.7f, 3.5f, 5.0f})
            for (float v : {-1.0f, 0.2f, 1.9f, 3.0f}) {
                float point[4], du[4], dv[4], normal[3];
                web::evaluate(map, u, v, point, du, dv);
                const Vec3 want = expected(p.oracle, p.uorder, p.vorder, u, v);
                const std::string at = "orders " + std::to_string(p.uorder) + " x " +
                                       std::to_string(p.vorder) + " at (" + std::to_string(u) +
                                       ", " + std::to_string(v) + ")";
                EXPECT_NEAR(point[0], want.x, 1e-4) << at;
                EXPECT_NEAR(point[1], want.y, 1e-4) << at;
                EXPECT_NEAR(point[2], want.z, 1e-4) << at;
                // The normal against the oracle's tangents, by central differences.
                const double h = 1e-4;
                const Vec3 tu = expected(p.oracle, p.uorder, p.vorder, u + h, v) -
                                expected(p.oracle, p.uorder, p.vorder, u - h, v);
                const Vec3 tv = expected(p.oracle, p.uorder, p.vorder, u, v + h) -
                                expected(p.oracle, p.uorder, p.vorder, u, v - h);
                const Vec3 n = cross(tu, tv);
                web::autoNormal(map, point, du, dv, normal);
                const double agree =
                    (normal[0] * n.x + normal[1] * n.y + normal[2] * n.z) / length(n);
                EXPECT_GT(agree, 0.9999) << at << ": the normal is off by acos " << agree;
            }
    }
}

TEST(Evaluator, HomogeneousPatchesAndCollapsedEdges)
{
    // Weights that vary over the patch: the surface is the weighted points'
    // over the weights', each a Bezier surface the oracle evaluates.
    const Patch p = makePatch(3, 3, 3);
    std::vector<float> floats;
    BSplineSurface weighted{bezierKnots(3), bezierKnots(3), 3, {}}, weights = weighted;
    for (int i = 0; i < 3; i++) {
        weighted.rows.emplace_back();
        weights.rows.emplace_back();
        for (int j = 0; j < 3; j++) {
            const double w = 1.0 + (0.5 * i) + (0.25 * j * j);
            const Vec3 v = p.oracle.rows[i][j];
            weighted.rows.back().push_back(w * v);
            weights.rows.back().push_back({w, 0, 0});
            for (double c : {w * v.x, w * v.y, w * v.z, w})
                floats.push_back(static_cast<float>(c));
        }
    }
    const auto rational = [&](double u, double v) {
        return (1.0 / expected(weights, 3, 3, u, v).x) * expected(weighted, 3, 3, u, v);
    };
    web::Map2 map;
    ASSERT_TRUE(web::define(map, 4, u1, u2, 12, 3, v1, v2, 4, 3, floats.data()));
    float point[4], du[4], dv[4], normal[3];
    for (const auto &uv : {std::pair<float, float>{3.1f, 0.4f}, {2.2f, 2.8f}, {4.9f, -0.7f}}) {
        web::evaluate(map, uv.first, uv.second, point, du, dv);
        const Vec3 want = rational(uv.first, uv.second);
        EXPECT_NEAR(point[0] / point[3], want.x, 1e-4) << uv.first << ", " << uv.second;
        EXPECT_NEAR(point[2] / point[3], want.z, 1e-4) << uv.first << ", " << uv.second;
        const double h = 1e-4;
        const Vec3 n = cross(rational(uv.first + h, uv.second) - rational(uv.first - h, uv.second),
                             rational(uv.first, uv.second + h) - rational(uv.first, uv.second - h));
        web::autoNormal(map, point, du, dv, normal);
        const double agree = (normal[0] * n.x + normal[1] * n.y + normal[2] * n.z) / length(n);
        EXPECT_GT(agree, 0.9999) << uv.first << ", " << uv.second << ": the normal is off by acos "
                                 << agree;
    }

    // A row of one point, as the bowl's bottom is: along it the surface does
    // not move, and the normal there is zero, as GL leaves it, not a guess.
    const float bottom[2][2][3] = {{{0, -3, 0}, {0, -3, 0}}, {{6, 0, 0}, {0, 0, 6}}};
    web::Map2 cone;
    ASSERT_TRUE(web::define(cone, 3, 0, 1, 6, 2, 0, 1, 3, 2, &bottom[0][0][0]));
    web::evaluate(cone, 0.0f, 0.3f, point, du, dv);
    web::autoNormal(cone, point, du, dv, normal);
    EXPECT_EQ(normal[0], 0.0f);
    EXPECT_EQ(normal[1], 0.0f);
    EXPECT_EQ(normal[2], 0.0f);
}

TEST(Evaluator, CurvesAndTheMapsGlRefuses)
{
    const float points[3][4] = {{0, 0, 0, 9}, {1, 2, 0, 9}, {2, 0, 4, 9}};
    web::Map1 curve;
    ASSERT_TRUE(web::define(curve, 3, 1.0f, 3.0f, 4, 3, &points[0][0]));
    float p[4];
    web::evaluate(curve, 2.0f, p);
    const Vec3 want = deBoor(bezierKnots(3), 3, {{0, 0, 0}, {1, 2, 0}, {2, 0, 4}}, 0.5);
    EXPECT_NEAR(p[0], want.x, 1e-6);
    EXPECT_NEAR(p[1], want.y, 1e-6);
    EXPECT_NEAR(p[2], want.z, 1e-6);

    // An empty range, a stride shorter than a point or an order out of range
    // is an error in GL, which leaves the map as it was.
    EXPECT_FALSE(web::define(curve, 3, 1.0f, 1.0f, 4, 3, &points[0][0]));
    EXPECT_FALSE(web::define(curve, 3, 0.0f, 1.0f, 2, 3, &points[0][0]));
    EXPECT_FALSE(web::define(curve, 3, 0.0f, 1.0f, 4, 0, &points[0][0]));
    EXPECT_FALSE(web::define(curve, 3, 0.0f, 1.0f, 4, web::maxOrder + 1, &points[0][0]));
    EXPECT_EQ(curve.u1, 1.0f);
    EXPECT_EQ(curve.order, 3);
}
