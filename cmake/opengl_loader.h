// Put in front of ImGui's OpenGL 3 backend on Linux: it keeps its own table of GL functions,
// which the GUI layer fills from GLFW once a context is current (imgl3wInit2). The backend's
// own loader would open libGL and keep it, and with it the GL driver, loaded for as long as
// the process runs, also while no window exists.
#define IMGL3W_IMPL
#include "imgui_impl_opengl3_loader.h"
