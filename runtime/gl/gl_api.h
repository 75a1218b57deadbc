// The OpenGL vocabulary of the renderer: the 1.1 prototypes (linked directly from libGL) and the function-pointer
// types of everything newer, which is loaded at run time. Included by every renderer and presentation source that
// makes GL calls; no SDL here.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>
