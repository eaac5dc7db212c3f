// SPDX-License-Identifier: MIT
// GL's evaluators as GL 1.x defines them: a Bezier curve or surface of any
// order over its own parameter range, with the derivatives a surface's
// automatic normal is made of.
#ifndef QUENDAL_WEB_EVALUATOR_H
#define QUENDAL_WEB_EVALUATOR_H

#include <vector>

namespace web {

// Enough for the largest order GL offers, with room to spare.
const int maxOrder = 32;
// A vertex map has three coordinates, or four, homogeneous.
const int maxSize = 4;

struct Map1 {
    int size = 0;  // 0 while no map is defined
    float u1 = 0, u2 = 1;
    int order = 0;
    std::vector<float> points;  // order points of size floats
};

struct Map2 {
    int size = 0;
    float u1 = 0, u2 = 1, v1 = 0, v2 = 1;
    int uorder = 0, vorder = 0;
    std::vector<float> points;  // uorder rows of vorder points, u major
};

// Copies control points as glMap1f and glMap2f take them: strides in floats.
// False, and the map unchanged, for what GL refuses.
bool define(Map1 &map, int size, float u1, float u2, int stride, int order, const float *points);
bool define(Map2 &map, int size, float u1, float u2, int ustride, int uorder, float v1, float v2,
            int vstride, int vorder, const float *points);

// The curve's point at u.
void evaluate(const Map1 &map, float u, float *point);
// The surface's point at (u, v), and its partial derivatives along u and v.
void evaluate(const Map2 &map, float u, float v, float *point, float *du, float *dv);

// The unit normal GL_AUTO_NORMAL gives a surface of three coordinates, or of
// four: du x dv of the point in space; zero where that cross product is.
void autoNormal(const Map2 &map, const float *point, const float *du, const float *dv,
                float *normal);

}  // namespace web

#endif
