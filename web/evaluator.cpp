// SPDX-License-Identifier: MIT
// Bezier evaluation by de Casteljau's construction, which also gives the
// derivative: the last two points of the construction span the tangent.
#include "evaluator.h"

#include <cmath>

namespace web {

namespace {

// The point of a Bezier curve of `order` points of `size` floats each, `step`
// floats apart, at t in [0, 1]; and, given `derivative`, its derivative in t.
void deCasteljau(const float *points, int step, int order, int size, float t, float *point,
                 float *derivative)
{
    float work[maxOrder][maxSize];
    for (int i = 0; i < order; i++)
        for (int k = 0; k < size; k++)
            work[i][k] = points[(i * step) + k];
    const float s = 1.0f - t;
    for (int level = order - 1; level > 0; level--) {
        if (level == 1 && derivative != nullptr)
            for (int k = 0; k < size; k++)
                derivative[k] = static_cast<float>(order - 1) * (work[1][k] - work[0][k]);
        for (int i = 0; i < level; i++)
            for (int k = 0; k < size; k++)
                work[i][k] = (s * work[i][k]) + (t * work[i + 1][k]);
    }
    if (order == 1 && derivative != nullptr)
        for (int k = 0; k < size; k++)
            derivative[k] = 0.0f;
    for (int k = 0; k < size; k++)
        point[k] = work[0][k];
}

bool validOrder(int order) { return order >= 1 && order <= maxOrder; }

}  // namespace

bool define(Map1 &map, int size, float u1, float u2, int stride, int order, const float *points)
{
    if (u1 == u2 || stride < size || !validOrder(order) || size < 1 || size > maxSize)
        return false;
    map.size = size;
    map.u1 = u1;
    map.u2 = u2;
    map.order = order;
    map.points.resize(static_cast<size_t>(order * size));
    for (int i = 0; i < order; i++)
        for (int k = 0; k < size; k++)
            map.points[static_cast<size_t>((i * size) + k)] = points[(i * stride) + k];
    return true;
}

bool define(Map2 &map, int size, float u1, float u2, int ustride, int uorder, float v1, float v2,
            int vstride, int vorder, const float *points)
{
    if (u1 == u2 || v1 == v2 || ustride < size || vstride < size || !validOrder(uorder) ||
        !validOrder(vorder) || size < 1 || size > maxSize)
        return false;
    map.size = size;
    map.u1 = u1;
    map.u2 = u2;
    map.v1 = v1;
    map.v2 = v2;
    map.uorder = uorder;
    map.vorder = vorder;
    map.points.resize(static_cast<size_t>(uorder * vorder * size));
    for (int i = 0; i < uorder; i++)
        for (int j = 0; j < vorder; j++)
            for (int k = 0; k < size; k++)
                map.points[static_cast<size_t>((((i * vorder) + j) * size) + k)] =
                    points[(i * ustride) + (j * vstride) + k];
    return true;
}

void evaluate(const Map1 &map, float u, float *point)
{
    const float t = (u - map.u1) / (map.u2 - map.u1);
    deCasteljau(map.points.data(), map.size, map.order, map.size, t, point, nullptr);
}

// Each row of constant u is a curve in v: its point and derivative at v make
// two curves in u, the first giving the point and du, the second dv.
void evaluate(const Map2 &map, float u, float v, float *point, float *du, float *dv)
{
    const float s = (u - map.u1) / (map.u2 - map.u1);
    const float t = (v - map.v1) / (map.v2 - map.v1);
    const int size = map.size;
    float rows[maxOrder * maxSize];
    float rowDerivatives[maxOrder * maxSize];
    for (int i = 0; i < map.uorder; i++)
        deCasteljau(&map.points[static_cast<size_t>(i * map.vorder * size)], size, map.vorder, size,
                    t, &rows[i * size], &rowDerivatives[i * size]);
    deCasteljau(rows, size, map.uorder, size, s, point, du);
    deCasteljau(rowDerivatives, size, map.uorder, size, s, dv, nullptr);
    for (int k = 0; k < size; k++) {
        du[k] /= map.u2 - map.u1;
        dv[k] /= map.v2 - map.v1;
    }
}

void autoNormal(const Map2 &map, const float *point, const float *du, const float *dv,
                float *normal)
{
    float a[3], b[3];
    for (int k = 0; k < 3; k++) {
        a[k] = du[k];
        b[k] = dv[k];
    }
    // Homogeneous: the derivatives of x / w, by the quotient rule, times w
    // squared, which leaves their direction as it is.
    if (map.size == 4) {
        for (int k = 0; k < 3; k++) {
            a[k] = (du[k] * point[3]) - (point[k] * du[3]);
            b[k] = (dv[k] * point[3]) - (point[k] * dv[3]);
        }
    }
    normal[0] = (a[1] * b[2]) - (a[2] * b[1]);
    normal[1] = (a[2] * b[0]) - (a[0] * b[2]);
    normal[2] = (a[0] * b[1]) - (a[1] * b[0]);
    const float length =
        std::sqrt((normal[0] * normal[0]) + (normal[1] * normal[1]) + (normal[2] * normal[2]));
    if (length > 0.0f)
        for (int k = 0; k < 3; k++)
            normal[k] /= length;
}

}  // namespace web
