// stb_image on its own, as the reference a test compares the build's decoding with: a static copy of the library
// (JPEG only) in the including file, with the library's own plain allocator and none of the build's checks. Its
// names stay in that file, so they never meet the build's one stb_image. Include from one file of a test program.
#pragma once

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
// From the system's include folder, as a system header: the library's own warnings stay out of the test's build.
#include <stb/stb_image.h>
