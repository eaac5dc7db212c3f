// SPDX-License-Identifier: MIT
// OpenGL 1.x over WebGL 2: the fixed-function part that the viewer and GLU
// use. Everything is done here on the CPU as GL 1.x defines it: the matrix
// stacks, per-vertex lighting of light 0 with the front material, the
// evaluators, the primitives' decomposition into triangles, lines and points.
// A frame is recorded into one vertex buffer, in clip coordinates with each
// vertex's final colour, and one index buffer, and handed to the page at the
// flush or the swap, to be drawn with one WebGL call for each run of the same
// kind and state.
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <vector>

#include "evaluator.h"
#include "page.h"

namespace {

using Matrix = std::array<float, 16>;  // column-major, as GL keeps it
// The column-major identity: what glLoadIdentity loads and what both matrix stacks start from.
const Matrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The least depth GL guarantees for each stack.
const size_t modelviewDepth = 32;
// Pushes past these depths are ignored, not reported: the projection stack holds at most two
// matrices, the modelview stack thirty-two.
const size_t projectionDepth = 2;
// glPushAttrib stops saving at this many entries, and glPopAttrib then restores only those it
// kept.
const size_t attributeDepth = 16;

// GL's default material; light() reads only the front one, while the back is kept so that
// glMaterialfv and glPopAttrib carry it.
struct Material {
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float emission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float shininess = 0.0f;
};

// Light 0 keeps GL's defaults: white, directional, along +Z of the eye; the
// light model's ambient is GL's default too.
const float sceneAmbient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
// Black, so with the default material the ambient term comes from sceneAmbient alone: 0.2 times
// 0.2 gives 0.04.
const float lightAmbient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const float lightDiffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float lightSpecular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// The direction towards the light, in eye coordinates; being constant, it does not follow the
// modelview.
const float lightDirection[3] = {0.0f, 0.0f, 1.0f};
// Halfway between the light and the viewer, who looks along -Z from afar.
const float halfVector[3] = {0.0f, 0.0f, 1.0f};

// glMapGrid1f's steps over [u1, u2]; n is kept positive, since gridValue divides by it.
struct Grid1 {
    int n = 1;
    float u1 = 0.0f, u2 = 1.0f;
};
struct Grid2 {
    int un = 1, vn = 1;
    float u1 = 0.0f, u2 = 1.0f, v1 = 0.0f, v2 = 1.0f;
};

// Everything glPushAttrib can save.
struct Attributes {
    // glPushAttrib copies the whole struct, whatever its mask, so every field here can be
    // restored.
    bool lighting = false, light0 = false, depthTest = false, normalize = false;
    bool autoNormal = false;
    bool map1Vertex3 = false, map1Vertex4 = false, map2Vertex3 = false, map2Vertex4 = false;
    GLenum matrixMode = GL_MODELVIEW;
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float normal[3] = {0.0f, 0.0f, 1.0f};
    float clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float pointSize = 1.0f;
    GLenum frontMode = GL_FILL, backMode = GL_FILL;
    GLint viewport[4] = {0, 0, 0, 0};
    Material front, back;
    Grid1 grid1;
    Grid2 grid2;
};

// The current state that every GL call reads and writes.
Attributes state;
// Each entry pairs the pushed mask with a full copy of the state; the mask alone decides which
// fields glPopAttrib puts back.
std::vector<std::pair<GLbitfield, Attributes>> attributeStack;
// Each stack starts with one matrix and glPopMatrix never removes the last, so back() always has a
// matrix to return.
std::vector<Matrix> modelview{identity};
std::vector<Matrix> projection{identity};

// One map per target, with a size of 0 until glMap1f or glMap2f defines it, which the evaluation
// calls check before use.
web::Map1 map1Vertex3, map1Vertex4;
web::Map2 map2Vertex3, map2Vertex4;

// The frame recorded since the last flush: its vertices, each in clip
// coordinates with its colour, and the indices each command draws.
std::vector<float> frameVertices;
// Indices into frameVertices counted in vertices, not floats, and absolute within the frame.
std::vector<uint32_t> frameIndices;
// Each command draws count indices from first in frameIndices, or is a clear.
std::vector<web::Command> frameCommands;

// The primitive between glBegin and glEnd, whose vertices are the frame's
// from pendingStart on.
GLenum primitive = 0;
// True from an accepted glBegin to its glEnd; vertex() drops any vertex outside that span.
bool inside = false;
// pendingStart is the frame index of the primitive's first vertex, pendingCount how many it has so
// far; decompose works on indices relative to pendingStart.
uint32_t pendingStart = 0;
uint32_t pendingCount = 0;
// Scratch space for GL_POLYGON's corner list, reused from one polygon to the next.
std::vector<uint32_t> polygonCorners;

// The top of the stack glMatrixMode chose; any mode other than GL_PROJECTION means the modelview.
Matrix &current()
{
    return state.matrixMode == GL_PROJECTION ? projection.back() : modelview.back();
}

std::vector<Matrix> &currentStack()
{
    return state.matrixMode == GL_PROJECTION ? projection : modelview;
}

// The product a times b in column-major order: element (row, column) is a's row dotted with b's
// column.
Matrix multiply(const Matrix &a, const Matrix &b)
{
    Matrix r{};
    for (int column = 0; column < 4; column++)
        for (int row = 0; row < 4; row++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++)
                sum += a[(k * 4) + row] * b[(column * 4) + k];
            r[(column * 4) + row] = sum;
        }
    return r;
}

// out is m times the column vector in; in and out must be different arrays, since each out row is
// written while later rows still read all of in.
void transform(const Matrix &m, const float *in, float *out)
{
    for (int row = 0; row < 4; row++)
        out[row] =
            (m[row] * in[0]) + (m[4 + row] * in[1]) + (m[8 + row] * in[2]) + (m[12 + row] * in[3]);
}

// Multiplies on the right as GL does, so m acts on vertices before the matrix already there: a
// translate then a rotate rotates the object first.
void multiplyCurrent(const Matrix &m) { current() = multiply(current(), m); }

// A normal goes to the eye by the inverse transpose of the modelview's upper
// 3 x 3: its cofactors over its determinant. Worked out again only when the
// modelview has changed since the last vertex.
void eyeNormal(const float *n, float *out)
{
    // The modelview last inverted and its result, kept across calls; the inverse is redone only
    // when the modelview differs.
    static Matrix from{};
    static float inverse[3][3];
    const Matrix &m = modelview.back();
    if (m != from) {
        from = m;
        // Reads an element of the column-major matrix by row and column.
        const auto at = [&m](int row, int column) { return m[(column * 4) + row]; };
        for (int row = 0; row < 3; row++)
            for (int column = 0; column < 3; column++) {
                // The indices run cyclically, which gives each cofactor its sign: row 0, column 1
                // yields at(1,2)·at(2,0) − at(1,0)·at(2,2), which is −(a10·a22 − a12·a20).
                const int r1 = (row + 1) % 3, r2 = (row + 2) % 3;
                const int c1 = (column + 1) % 3, c2 = (column + 2) % 3;
                inverse[row][column] = (at(r1, c1) * at(r2, c2)) - (at(r1, c2) * at(r2, c1));
            }
        // The determinant by expansion along row 0, reusing that row's cofactors.
        const float determinant =
            (at(0, 0) * inverse[0][0]) + (at(0, 1) * inverse[0][1]) + (at(0, 2) * inverse[0][2]);
        // A singular modelview scales the cofactors to zero, so normals come out zero instead of
        // dividing by zero.
        const float scale = determinant != 0.0f ? 1.0f / determinant : 0.0f;
        for (auto &row : inverse)
            for (float &c : row)
                c *= scale;
    }
    // Cofactors over the determinant, applied as rows, are the inverse transpose applied to n.
    for (int row = 0; row < 3; row++)
        out[row] = (inverse[row][0] * n[0]) + (inverse[row][1] * n[1]) + (inverse[row][2] * n[2]);
}

float dot(const float *a, const float *b) { return (a[0] * b[0]) + (a[1] * b[1]) + (a[2] * b[2]); }

// GL 1.x's lighting of a front face, for light 0 alone.
void light(const float *objectNormal, float *color)
{
    const Material &m = state.front;
    float n[3];
    eyeNormal(objectNormal, n);
    // Only with GL_NORMALIZE is the eye normal made unit length; a zero normal stays zero.
    if (state.normalize) {
        const float length = std::sqrt(dot(n, n));
        if (length > 0.0f)
            for (float &c : n)
                c /= length;
    }
    // Emission plus the scene's ambient, which apply whether or not light 0 is enabled.
    for (int k = 0; k < 3; k++)
        color[k] = m.emission[k] + (sceneAmbient[k] * m.ambient[k]);
    if (state.light0) {
        // With the light along +Z this is n's z component; a normal of (0, 0, 1) gives 1.
        const float diffuse = dot(n, lightDirection);
        // Specular only for a side the light reaches; with the default material, diffuse 1 gives
        // 0.04 + 0.8 = 0.84 per channel and no specular, since specular is black.
        const float specular =
            diffuse > 0.0f ? std::pow(std::max(dot(n, halfVector), 0.0f), m.shininess) : 0.0f;
        for (int k = 0; k < 3; k++) {
            color[k] += lightAmbient[k] * m.ambient[k];
            if (diffuse > 0.0f)
                color[k] += (diffuse * lightDiffuse[k] * m.diffuse[k]) +
                            (specular * lightSpecular[k] * m.specular[k]);
        }
    }
    // Alpha is the material's diffuse alpha, as GL lighting takes it.
    color[3] = m.diffuse[3];
    // Clamped to [0, 1] after the sum, so bright lights saturate rather than overflow.
    for (int k = 0; k < 4; k++)
        color[k] = std::min(std::max(color[k], 0.0f), 1.0f);
}

void vertex(float x, float y, float z, float w)
{
    if (!inside)
        return;
    const float object[4] = {x, y, z, w};
    float eye[4];
    float v[web::vertexFloats];
    // Object to eye by the modelview, eye to clip by the projection; the four clip floats lead the
    // vertex and its colour follows at v + 4.
    transform(modelview.back(), object, eye);
    transform(projection.back(), eye, v);
    // Lit vertices take their colour from the current normal and material; the current colour
    // counts only with lighting off.
    if (state.lighting)
        light(state.normal, v + 4);
    else
        std::copy(state.color, state.color + 4, v + 4);
    // The vertex stays in the frame even if its primitive ends up drawing nothing with it.
    frameVertices.insert(frameVertices.end(), v, v + web::vertexFloats);
    pendingCount++;
}

// The index of the primitive's vertex i in the frame's vertices.
uint32_t pendingIndex(uint32_t i) { return pendingStart + i; }

// Adds a vertex, by its index, to what the frame draws: to the last command,
// if it draws the same kind in the same state, or to a new one.
void append(GLenum kind, uint32_t i)
{
    // The last command, if any, to extend.
    web::Command *last = frameCommands.empty() ? nullptr : &frameCommands.back();
    // Any change of kind, depth test, point size or viewport starts a new run; two filled
    // triangles in the same state make one command of six indices.
    if (last == nullptr || last->kind != static_cast<int32_t>(kind) ||
        last->depthTest != static_cast<int32_t>(state.depthTest) ||
        last->pointSize != state.pointSize ||
        !std::equal(state.viewport, state.viewport + 4, last->viewport)) {
        web::Command c{};
        c.kind = static_cast<int32_t>(kind);
        // first is an offset into frameIndices, taken before this index is pushed.
        c.first = static_cast<int32_t>(frameIndices.size());
        c.depthTest = state.depthTest;
        std::copy(state.viewport, state.viewport + 4, c.viewport);
        c.pointSize = state.pointSize;
        frameCommands.push_back(c);
        last = &frameCommands.back();
    }
    // Stored as an absolute frame index, so runs from different primitives can share one command.
    frameIndices.push_back(pendingIndex(i));
    last->count++;
}

void point(uint32_t a) { append(GL_POINTS, a); }

void line(uint32_t a, uint32_t b)
{
    append(GL_LINES, a);
    append(GL_LINES, b);
}

// The four clip coordinates of the primitive's vertex i; frontFacing divides them by w.
const float *windowPoint(uint32_t i)
{
    return &frameVertices[static_cast<size_t>(pendingIndex(i)) * web::vertexFloats];
}

// Whether a polygon faces the viewer: counter-clockwise in the window.
bool frontFacing(const uint32_t *corners, uint32_t count)
{
    // Twice the signed area by the shoelace formula over the divided x and y: corners (0,0),
    // (1,0), (0,1) with w 1 give terms 0, 1 and 0, so 1, counter-clockwise.
    float area = 0.0f;
    for (uint32_t i = 0; i < count; i++) {
        const float *p = windowPoint(corners[i]);
        const float *q = windowPoint(corners[(i + 1) % count]);
        area += ((p[0] / p[3]) * (q[1] / q[3])) - ((q[0] / q[3]) * (p[1] / p[3]));
    }
    // A polygon of zero area counts as front-facing.
    return area >= 0.0f;
}

// A polygon, filled as a fan from its first corner, or drawn as its outline
// or its corners, as the polygon mode of the side it shows says.
void polygon(const uint32_t *corners, uint32_t count)
{
    // Facing is worked out only when the two modes differ, since otherwise both sides look the
    // same.
    GLenum mode = state.frontMode;
    if (state.frontMode != state.backMode && !frontFacing(corners, count))
        mode = state.backMode;
    if (mode == GL_POINT) {
        for (uint32_t i = 0; i < count; i++)
            point(corners[i]);
    } else if (mode == GL_LINE) {
        for (uint32_t i = 0; i < count; i++)
            line(corners[i], corners[(i + 1) % count]);
    } else {
        // A fan from corner 0: four corners make (0,1,2) and (0,2,3).
        for (uint32_t i = 2; i < count; i++) {
            append(GL_TRIANGLES, corners[0]);
            append(GL_TRIANGLES, corners[i - 1]);
            append(GL_TRIANGLES, corners[i]);
        }
    }
}

void triangle(uint32_t a, uint32_t b, uint32_t c)
{
    const uint32_t corners[] = {a, b, c};
    polygon(corners, 3);
}

void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    const uint32_t corners[] = {a, b, c, d};
    polygon(corners, 4);
}

// Each primitive as the points, lines and polygons GL makes of it.
void decompose()
{
    // Indices here are relative to the primitive, which pendingIndex turns into frame indices.
    const uint32_t n = pendingCount;
    switch (primitive) {
    case GL_POINTS:
        for (uint32_t i = 0; i < n; i++)
            point(i);
        break;
    case GL_LINES:
        // An odd vertex at the end of GL_LINES is dropped.
        for (uint32_t i = 1; i < n; i += 2)
            line(i - 1, i);
        break;
    case GL_LINE_LOOP:
    case GL_LINE_STRIP:
        for (uint32_t i = 1; i < n; i++)
            line(i - 1, i);
        // The loop closes only with at least two vertices.
        if (primitive == GL_LINE_LOOP && n > 1)
            line(n - 1, 0);
        break;
    case GL_TRIANGLES:
        // Vertices left over after the last full triangle are dropped; GL_QUADS drops its
        // leftovers alike.
        for (uint32_t i = 2; i < n; i += 3)
            triangle(i - 2, i - 1, i);
        break;
    case GL_TRIANGLE_STRIP:
        // Every odd triangle swaps its first two corners so that all keep the strip's winding: i =
        // 3 gives (2, 1, 3).
        for (uint32_t i = 2; i < n; i++)
            if (i % 2 == 0)
                triangle(i - 2, i - 1, i);
            else
                triangle(i - 1, i - 2, i);
        break;
    case GL_TRIANGLE_FAN:
        for (uint32_t i = 2; i < n; i++)
            triangle(0, i - 1, i);
        break;
    case GL_QUADS:
        for (uint32_t i = 3; i < n; i += 4)
            quad(i - 3, i - 2, i - 1, i);
        break;
    // i = 3 gives quad(1, 3, 2, 0), which the fan cuts into (1, 3, 2) and (1, 2, 0).
    case GL_QUAD_STRIP:
        // Each quad, v0 v1 v3 v2, from its second corner, so that it is cut
        // along v1 v2 as Mesa cuts it, and its colours spread alike.
        for (uint32_t i = 3; i < n; i += 2)
            quad(i - 2, i, i - 1, i - 3);
        break;
    case GL_POLYGON:
        // Fewer than three vertices make no polygon.
        if (n >= 3) {
            polygonCorners.resize(n);
            for (uint32_t i = 0; i < n; i++)
                polygonCorners[i] = i;
            polygon(polygonCorners.data(), n);
        }
        break;
    default:
        break;
    }
}

// The vertex, and with GL_AUTO_NORMAL its normal, that the enabled map of
// the largest size gives at (u, v).
void evalCoord2(float u, float v)
{
    // A four-coordinate map takes precedence when both are enabled and defined; with neither, no
    // vertex is made.
    const web::Map2 *map = nullptr;
    if (state.map2Vertex4 && map2Vertex4.size != 0)
        map = &map2Vertex4;
    else if (state.map2Vertex3 && map2Vertex3.size != 0)
        map = &map2Vertex3;
    if (map == nullptr)
        return;
    // w starts at 1 so the point is whole whatever size the map writes.
    float p[web::maxSize] = {0, 0, 0, 1}, du[web::maxSize], dv[web::maxSize];
    web::evaluate(*map, u, v, p, du, dv);
    // The normal evaluation makes is the current normal only for its vertex.
    float saved[3];
    std::copy(state.normal, state.normal + 3, saved);
    // Without GL_AUTO_NORMAL the vertex is lit with whatever normal was current.
    if (state.autoNormal)
        web::autoNormal(*map, p, du, dv, state.normal);
    // A three-coordinate map's point gets w of 1.
    vertex(p[0], p[1], p[2], map->size == 4 ? p[3] : 1.0f);
    std::copy(saved, saved + 3, state.normal);
}

void evalCoord1(float u)
{
    // The same choice as evalCoord2, for curves, with no normal involved.
    const web::Map1 *map = nullptr;
    if (state.map1Vertex4 && map1Vertex4.size != 0)
        map = &map1Vertex4;
    else if (state.map1Vertex3 && map1Vertex3.size != 0)
        map = &map1Vertex3;
    if (map == nullptr)
        return;
    float p[web::maxSize] = {0, 0, 0, 1};
    web::evaluate(*map, u, p);
    vertex(p[0], p[1], p[2], map->size == 4 ? p[3] : 1.0f);
}

// A grid's i-th value; the last is the end of the range exactly.
float gridValue(int i, int n, float from, float to)
{
    // With n of 4 over [0, 1], i = 1 gives 0.25 and i = 4 gives exactly 1 rather than a rounded
    // sum; i outside 0 to n extrapolates.
    return i == n ? to : from + (static_cast<float>(i) * ((to - from) / static_cast<float>(n)));
}

float gridU2(int i) { return gridValue(i, state.grid2.un, state.grid2.u1, state.grid2.u2); }
float gridV2(int j) { return gridValue(j, state.grid2.vn, state.grid2.v1, state.grid2.v2); }

// Where each capability's flag lives; nullptr for those not modelled, which glEnable and glDisable
// then ignore.
bool *capability(GLenum cap)
{
    switch (cap) {
    case GL_LIGHTING:
        return &state.lighting;
    case GL_LIGHT0:
        return &state.light0;
    case GL_DEPTH_TEST:
        return &state.depthTest;
    case GL_NORMALIZE:
        return &state.normalize;
    case GL_AUTO_NORMAL:
        return &state.autoNormal;
    case GL_MAP1_VERTEX_3:
        return &state.map1Vertex3;
    case GL_MAP1_VERTEX_4:
        return &state.map1Vertex4;
    case GL_MAP2_VERTEX_3:
        return &state.map2Vertex3;
    case GL_MAP2_VERTEX_4:
        return &state.map2Vertex4;
    default:
        return nullptr;
    }
}

// The GL_ENABLE_BIT group: every capability flag, but not the grids.
void restoreEnables(const Attributes &saved)
{
    state.lighting = saved.lighting;
    state.light0 = saved.light0;
    state.depthTest = saved.depthTest;
    state.normalize = saved.normalize;
    state.autoNormal = saved.autoNormal;
    state.map1Vertex3 = saved.map1Vertex3;
    state.map1Vertex4 = saved.map1Vertex4;
    state.map2Vertex3 = saved.map2Vertex3;
    state.map2Vertex4 = saved.map2Vertex4;
}

// The GL_EVAL_BIT group overlaps the enable group on the map flags; both copy the same saved
// values, so their order does not matter.
void restoreEval(const Attributes &saved)
{
    state.autoNormal = saved.autoNormal;
    state.map1Vertex3 = saved.map1Vertex3;
    state.map1Vertex4 = saved.map1Vertex4;
    state.map2Vertex3 = saved.map2Vertex3;
    state.map2Vertex4 = saved.map2Vertex4;
    state.grid1 = saved.grid1;
    state.grid2 = saved.grid2;
}

// params must hold four floats for a colour and one for shininess; a shininess outside [0, 128] is
// ignored.
void setMaterial(Material &m, GLenum pname, const GLfloat *params)
{
    switch (pname) {
    case GL_AMBIENT:
        std::copy(params, params + 4, m.ambient);
        break;
    case GL_DIFFUSE:
        std::copy(params, params + 4, m.diffuse);
        break;
    case GL_AMBIENT_AND_DIFFUSE:
        std::copy(params, params + 4, m.ambient);
        std::copy(params, params + 4, m.diffuse);
        break;
    case GL_SPECULAR:
        std::copy(params, params + 4, m.specular);
        break;
    case GL_EMISSION:
        std::copy(params, params + 4, m.emission);
        break;
    case GL_SHININESS:
        if (params[0] >= 0.0f && params[0] <= 128.0f)
            m.shininess = params[0];
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" {

void glEnable(GLenum cap)
{
    if (bool *flag = capability(cap))
        *flag = true;
}

void glDisable(GLenum cap)
{
    if (bool *flag = capability(cap))
        *flag = false;
}

void glPushAttrib(GLbitfield mask)
{
    // A push beyond the depth saves nothing.
    if (attributeStack.size() < attributeDepth)
        attributeStack.emplace_back(mask, state);
}

// Restores the groups pushed, each with what GL files under it.
void glPopAttrib()
{
    if (attributeStack.empty())
        return;
    const GLbitfield mask = attributeStack.back().first;
    // Copied out before pop_back, which ends the entry's lifetime.
    const Attributes saved = attributeStack.back().second;
    attributeStack.pop_back();
    // Each group restores independently; several groups setting the same field write the same
    // saved value.
    if (mask & GL_ENABLE_BIT)
        restoreEnables(saved);
    if (mask & GL_EVAL_BIT)
        restoreEval(saved);
    if (mask & GL_CURRENT_BIT) {
        std::copy(saved.color, saved.color + 4, state.color);
        std::copy(saved.normal, saved.normal + 3, state.normal);
    }
    // The lighting group also restores the lighting and light-0 enables, as GL files them there.
    if (mask & GL_LIGHTING_BIT) {
        state.lighting = saved.lighting;
        state.light0 = saved.light0;
        state.front = saved.front;
        state.back = saved.back;
    }
    if (mask & GL_DEPTH_BUFFER_BIT)
        state.depthTest = saved.depthTest;
    if (mask & GL_TRANSFORM_BIT) {
        state.matrixMode = saved.matrixMode;
        state.normalize = saved.normalize;
    }
    if (mask & GL_POINT_BIT)
        state.pointSize = saved.pointSize;
    if (mask & GL_POLYGON_BIT) {
        state.frontMode = saved.frontMode;
        state.backMode = saved.backMode;
    }
    if (mask & GL_VIEWPORT_BIT)
        std::copy(saved.viewport, saved.viewport + 4, state.viewport);
    if (mask & GL_COLOR_BUFFER_BIT)
        std::copy(saved.clearColor, saved.clearColor + 4, state.clearColor);
}

void glMatrixMode(GLenum mode)
{
    // Any other mode leaves the current one.
    if (mode == GL_MODELVIEW || mode == GL_PROJECTION)
        state.matrixMode = mode;
}

void glLoadIdentity() { current() = identity; }

void glPushMatrix()
{
    std::vector<Matrix> &stack = currentStack();
    // The limit follows the stack the mode selects.
    if (stack.size() < (state.matrixMode == GL_PROJECTION ? projectionDepth : modelviewDepth))
        stack.push_back(stack.back());
}

void glPopMatrix()
{
    std::vector<Matrix> &stack = currentStack();
    // The bottom matrix is never popped.
    if (stack.size() > 1)
        stack.pop_back();
}

void glTranslatef(GLfloat x, GLfloat y, GLfloat z)
{
    Matrix m = identity;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    multiplyCurrent(m);
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    // The axis is made unit length; a zero axis leaves the matrix unchanged.
    const float length = std::sqrt((x * x) + (y * y) + (z * z));
    if (length == 0.0f)
        return;
    x /= length;
    y /= length;
    z /= length;
    const float radians = angle * static_cast<float>(M_PI / 180.0);
    const float c = std::cos(radians), s = std::sin(radians), t = 1.0f - c;
    // The rotation by angle about the axis, column by column: 90 degrees about Z gives c 0, s 1,
    // first column (0, 1, 0), so X turns to Y.
    const Matrix m = {(t * x * x) + c,
                      (t * x * y) + (s * z),
                      (t * x * z) - (s * y),
                      0,
                      (t * x * y) - (s * z),
                      (t * y * y) + c,
                      (t * y * z) + (s * x),
                      0,
                      (t * x * z) + (s * y),
                      (t * y * z) - (s * x),
                      (t * z * z) + c,
                      0,
                      0,
                      0,
                      0,
                      1};
    multiplyCurrent(m);
}

// GL refuses a frustum with no depth or no extent, and leaves the matrix.
void glFrustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
               GLdouble zFar)
{
    // Any of these leaves the current matrix unchanged.
    if (zNear <= 0.0 || zFar <= 0.0 || left == right || bottom == top || zNear == zFar)
        return;
    Matrix m{};
    // For left −1, right 1, bottom −1, top 1, near 1, far 3: m[0] = m[5] = 1, m[10] = −2, m[14] =
    // −3, so z = −1 maps to −1 and z = −3 to 3/3 = 1.
    m[0] = static_cast<float>(2.0 * zNear / (right - left));
    m[5] = static_cast<float>(2.0 * zNear / (top - bottom));
    m[8] = static_cast<float>((right + left) / (right - left));
    m[9] = static_cast<float>((top + bottom) / (top - bottom));
    m[10] = static_cast<float>(-(zFar + zNear) / (zFar - zNear));
    m[11] = -1.0f;
    m[14] = static_cast<float>(-2.0 * zFar * zNear / (zFar - zNear));
    multiplyCurrent(m);
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    // A negative size is ignored; a zero one is accepted.
    if (width < 0 || height < 0)
        return;
    state.viewport[0] = x;
    state.viewport[1] = y;
    state.viewport[2] = width;
    state.viewport[3] = height;
}

// Matrices come out column-major; an unknown pname leaves params untouched.
void glGetFloatv(GLenum pname, GLfloat *params)
{
    switch (pname) {
    case GL_MODELVIEW_MATRIX:
        std::copy(modelview.back().begin(), modelview.back().end(), params);
        break;
    case GL_PROJECTION_MATRIX:
        std::copy(projection.back().begin(), projection.back().end(), params);
        break;
    case GL_VIEWPORT:
        for (int k = 0; k < 4; k++)
            params[k] = static_cast<GLfloat>(state.viewport[k]);
        break;
    case GL_POINT_SIZE:
        params[0] = state.pointSize;
        break;
    case GL_CURRENT_COLOR:
        std::copy(state.color, state.color + 4, params);
        break;
    default:
        break;
    }
}

void glGetIntegerv(GLenum pname, GLint *params)
{
    switch (pname) {
    case GL_VIEWPORT:
        std::copy(state.viewport, state.viewport + 4, params);
        break;
    case GL_MATRIX_MODE:
        params[0] = static_cast<GLint>(state.matrixMode);
        break;
    default:
        break;
    }
}

// Clamped to [0, 1] when set.
void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha)
{
    const float values[4] = {red, green, blue, alpha};
    for (int k = 0; k < 4; k++)
        state.clearColor[k] = std::min(std::max(values[k], 0.0f), 1.0f);
}

void glClear(GLbitfield mask)
{
    // The clear is recorded in call order among the draws; only its colour and depth bits are
    // kept.
    web::Command c{};
    c.kind = web::clearCommand;
    std::copy(state.clearColor, state.clearColor + 4, c.clearColor);
    c.clearMask = static_cast<int32_t>(mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
    frameCommands.push_back(c);
}

void glMaterialfv(GLenum face, GLenum pname, const GLfloat *params)
{
    // GL_FRONT_AND_BACK sets both materials with the same params.
    if (face == GL_FRONT || face == GL_FRONT_AND_BACK)
        setMaterial(state.front, pname, params);
    if (face == GL_BACK || face == GL_FRONT_AND_BACK)
        setMaterial(state.back, pname, params);
}

void glPointSize(GLfloat size)
{
    // A size of zero or less is ignored.
    if (size > 0.0f)
        state.pointSize = size;
}

void glPolygonMode(GLenum face, GLenum mode)
{
    // An unknown mode changes neither side.
    if (mode != GL_POINT && mode != GL_LINE && mode != GL_FILL)
        return;
    if (face == GL_FRONT || face == GL_FRONT_AND_BACK)
        state.frontMode = mode;
    if (face == GL_BACK || face == GL_FRONT_AND_BACK)
        state.backMode = mode;
}

void glColor3f(GLfloat red, GLfloat green, GLfloat blue)
{
    state.color[0] = red;
    state.color[1] = green;
    state.color[2] = blue;
    // A three-component colour sets alpha to 1.
    state.color[3] = 1.0f;
}

void glNormal3f(GLfloat x, GLfloat y, GLfloat z)
{
    state.normal[0] = x;
    state.normal[1] = y;
    state.normal[2] = z;
}

void glBegin(GLenum mode)
{
    // A nested glBegin or a mode past GL_POLYGON is ignored; GL's primitive modes run from
    // GL_POINTS to GL_POLYGON.
    if (inside || mode > GL_POLYGON)
        return;
    primitive = mode;
    inside = true;
    // The primitive's vertices start after those already in the frame.
    pendingStart = static_cast<uint32_t>(frameVertices.size() / web::vertexFloats);
    pendingCount = 0;
}

void glEnd()
{
    if (!inside)
        return;
    // The primitive's vertices become commands only here, once their count is known.
    decompose();
    inside = false;
}

void glVertex3f(GLfloat x, GLfloat y, GLfloat z) { vertex(x, y, z, 1.0f); }

void glVertex3fv(const GLfloat *v) { vertex(v[0], v[1], v[2], 1.0f); }

void glMap1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order,
             const GLfloat *points)
{
    // Other targets are ignored, and a map define refuses keeps its previous points.
    if (target == GL_MAP1_VERTEX_3)
        web::define(map1Vertex3, 3, u1, u2, stride, order, points);
    else if (target == GL_MAP1_VERTEX_4)
        web::define(map1Vertex4, 4, u1, u2, stride, order, points);
}

void glMap2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1,
             GLfloat v2, GLint vstride, GLint vorder, const GLfloat *points)
{
    if (target == GL_MAP2_VERTEX_3)
        web::define(map2Vertex3, 3, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
    else if (target == GL_MAP2_VERTEX_4)
        web::define(map2Vertex4, 4, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}

void glMapGrid1f(GLint un, GLfloat u1, GLfloat u2)
{
    // Only positive step counts are taken, which keeps gridValue's divisor above zero.
    if (un > 0)
        state.grid1 = {un, u1, u2};
}

void glMapGrid2d(GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2)
{
    if (un > 0 && vn > 0)
        state.grid2 = {un,
                       vn,
                       static_cast<float>(u1),
                       static_cast<float>(u2),
                       static_cast<float>(v1),
                       static_cast<float>(v2)};
}

void glEvalCoord1f(GLfloat u) { evalCoord1(u); }

void glEvalCoord2f(GLfloat u, GLfloat v) { evalCoord2(u, v); }

// Grid indices become parameters by the 2-D grid's own range and steps.
void glEvalPoint2(GLint i, GLint j) { evalCoord2(gridU2(i), gridV2(j)); }

void glEvalMesh1(GLenum mode, GLint i1, GLint i2)
{
    // A curve mesh is points or a line strip; any other mode draws nothing.
    const GLenum kind = mode == GL_POINT ? GL_POINTS : mode == GL_LINE ? GL_LINE_STRIP : 0;
    if (kind == 0)
        return;
    glBegin(kind);
    // Both ends of the range are included, so i1 to i2 makes i2 − i1 + 1 vertices.
    for (int i = i1; i <= i2; i++)
        evalCoord1(gridValue(i, state.grid1.n, state.grid1.u1, state.grid1.u2));
    glEnd();
}

// As GL defines it: quad strips along u for a filled mesh, line strips both
// ways for lines, and every grid point for points.
void glEvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2)
{
    switch (mode) {
    case GL_FILL:
        // Each row j to j + 1 is one quad strip; each i adds the pair (i, j), (i, j + 1), so i
        // from 0 to 2 gives six vertices and two quads.
        for (int j = j1; j < j2; j++) {
            glBegin(GL_QUAD_STRIP);
            for (int i = i1; i <= i2; i++) {
                evalCoord2(gridU2(i), gridV2(j));
                evalCoord2(gridU2(i), gridV2(j + 1));
            }
            glEnd();
        }
        break;
    case GL_LINE:
        // Lines along u for every row, then along v for every column, so each grid edge is drawn
        // once.
        for (int j = j1; j <= j2; j++) {
            glBegin(GL_LINE_STRIP);
            for (int i = i1; i <= i2; i++)
                evalCoord2(gridU2(i), gridV2(j));
            glEnd();
        }
        for (int i = i1; i <= i2; i++) {
            glBegin(GL_LINE_STRIP);
            for (int j = j1; j <= j2; j++)
                evalCoord2(gridU2(i), gridV2(j));
            glEnd();
        }
        break;
    case GL_POINT:
        // One primitive for all points, row by row.
        glBegin(GL_POINTS);
        for (int j = j1; j <= j2; j++)
            for (int i = i1; i <= i2; i++)
                evalCoord2(gridU2(i), gridV2(j));
        glEnd();
        break;
    default:
        break;
    }
}

// The recorded frame goes to WebGL, and a new one begins.
void glFlush()
{
    // With no command recorded, nothing is submitted and the buffers are kept.
    if (frameCommands.empty())
        return;
    pageSubmit(frameVertices.data(), static_cast<int>(frameVertices.size()), frameIndices.data(),
               static_cast<int>(frameIndices.size()), frameCommands.data(),
               static_cast<int>(frameCommands.size()));
    // Emptied after submitting, so the next frame's indices start again from 0.
    frameVertices.clear();
    frameIndices.clear();
    frameCommands.clear();
}

// Everything is already drawn once submitted, so finishing is flushing.
void glFinish() { glFlush(); }

}  // extern "C"
