// Put in front of ImGui's OpenGL 3 backend on Linux: it calls OpenGL through libOpenGL (glvnd)
// directly instead of its own loader, which opens libGL and keeps it, and with it the GL
// driver, loaded until the process ends.
#pragma once
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
