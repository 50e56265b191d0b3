// stb_image's implementation, for builds without Debian's libstb. File names are UTF-8.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_WINDOWS_UTF8
#include <stb_image.h>
