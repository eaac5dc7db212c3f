// SPDX-License-Identifier: MIT
// What the layer asks of the page (page.js): WebGL 2 and the page's elements.
#ifndef QUENDAL_WEB_PAGE_H
#define QUENDAL_WEB_PAGE_H

#include <cstdint>

namespace web {

// One step of a recorded frame, as page.js reads it from memory.
struct Command {
    int32_t kind;          // GL_POINTS, GL_LINES, GL_TRIANGLES, or clearCommand
    int32_t first, count;  // the indices drawn
    int32_t depthTest;
    int32_t viewport[4];
    float pointSize;
    float clearColor[4];
    int32_t clearMask;
};
const int32_t clearCommand = -1;
// A vertex: its clip-space position and its colour.
const int vertexFloats = 8;

}  // namespace web

extern "C" {
// Draws a recorded frame: its vertices (vertexFloats floats each) and their
// indices, each all in one buffer, and its commands.
void pageSubmit(const float *vertices, int floatCount, const uint32_t *indices, int indexCount,
                const web::Command *commands, int commandCount);
// Makes the canvas a window of the size given, in CSS pixels, with the title
// on the page's tab.
void pageCreateWindow(const char *title, int width, int height);
void pageAddMenuEntry(const char *label, int value);
void pageAttachMenu(int button);
// Asks for a frame at the browser's next one.
void pagePostRedisplay();
// The frame just submitted is the window's picture.
void pageSwapBuffers();
// Starts handing the page's events to the callbacks.
void pageMainLoop();
}

#endif
