// SPDX-License-Identifier: MIT
// GLUT over a web page: the window is the page's canvas, the callbacks are
// called from the page's events (page.js), the menu is the page's own, and
// the main loop is the browser's.
#include <GL/glut.h>
#include <emscripten.h>

#include "page.h"

namespace {

// GLUT's own default size, until the program gives one.
int windowWidth = 300;
int windowHeight = 300;

void (*displayCallback)() = nullptr;
void (*reshapeCallback)(int, int) = nullptr;
void (*keyboardCallback)(unsigned char, int, int) = nullptr;
void (*specialCallback)(int, int, int) = nullptr;
void (*menuCallback)(int) = nullptr;

// Without a reshape callback, GLUT's default fills the window.
void defaultReshape(int width, int height) { glViewport(0, 0, width, height); }

}  // namespace

extern "C" {

// The page has no command line to give, and nothing in it is GLUT's.
void glutInit(int * /*argcp*/, char ** /*argv*/) {}

// A canvas sits where the page lays it out.
void glutInitWindowPosition(int /*x*/, int /*y*/) {}

void glutInitWindowSize(int width, int height)
{
    if (width > 0 && height > 0) {
        windowWidth = width;
        windowHeight = height;
    }
}

// WebGL's canvas is always double-buffered RGB with a depth buffer.
void glutInitDisplayMode(unsigned int /*displayMode*/) {}

int glutCreateWindow(const char *title)
{
    pageCreateWindow(title, windowWidth, windowHeight);
    return 1;
}

void glutDisplayFunc(void (*callback)()) { displayCallback = callback; }

void glutReshapeFunc(void (*callback)(int, int)) { reshapeCallback = callback; }

void glutKeyboardFunc(void (*callback)(unsigned char, int, int)) { keyboardCallback = callback; }

void glutSpecialFunc(void (*callback)(int, int, int)) { specialCallback = callback; }

// One menu is all the page offers: it is the current one once made.
int glutCreateMenu(void (*callback)(int))
{
    menuCallback = callback;
    return 1;
}

void glutAddMenuEntry(const char *label, int value) { pageAddMenuEntry(label, value); }

void glutAttachMenu(int button) { pageAttachMenu(button); }

void glutPostRedisplay() { pagePostRedisplay(); }

void glutSwapBuffers()
{
    glFlush();
    pageSwapBuffers();
}

// The browser runs the loop: the page calls back on its events from now on,
// and, as with GLUT, this never returns.
void glutMainLoop()
{
    pageMainLoop();
    emscripten_exit_with_live_runtime();
}

// The page's events, each handed to the callback GLUT would call.
EMSCRIPTEN_KEEPALIVE void quendalReshape(int width, int height)
{
    (reshapeCallback != nullptr ? reshapeCallback : defaultReshape)(width, height);
}

EMSCRIPTEN_KEEPALIVE void quendalDisplay()
{
    if (displayCallback != nullptr)
        displayCallback();
}

EMSCRIPTEN_KEEPALIVE void quendalKeyboard(int key, int x, int y)
{
    if (keyboardCallback != nullptr)
        keyboardCallback(static_cast<unsigned char>(key), x, y);
}

EMSCRIPTEN_KEEPALIVE void quendalSpecial(int key, int x, int y)
{
    if (specialCallback != nullptr)
        specialCallback(key, x, y);
}

EMSCRIPTEN_KEEPALIVE void quendalMenu(int value)
{
    if (menuCallback != nullptr)
        menuCallback(value);
}

}  // extern "C"
