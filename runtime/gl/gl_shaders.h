// GLSL 330 sources of the renderer's programs, as constants. Built by the context set-up (gl_init.cpp) and, for
// the dynamic-resolution ones, by dyn_resources (gl_dynres.cpp). Any thread may read them.
#pragma once

extern "C" {
// Full-screen triangle from the vertex index with v_uv over u_uv_rect (left, top, right, bottom): the top edge
// of the viewport samples `top`. Present and interpolation programs.
extern const char* const kGlFullscreenUvVs;
// Full-screen triangle without outputs: pack, stencil and dynamic-resolution programs.
extern const char* const kGlFullscreenVs;
extern const char* const kGlPresentFs;
// The present program with every effect off (no sharpening, chroma smoothing, scanlines or gamma): the same picture
// as kGlPresentFs gives then, without paying for the effects' texture reads on drivers that run every branch.
extern const char* const kGlPresentPlainFs;
// The present program with scanlines and gamma alone (no sharpening or chroma smoothing): kGlPresentFs's picture for
// those effects, without the other effects' texture reads, which such drivers would pay at every pixel.
extern const char* const kGlPresentLinesFs;
extern const char* const kGlInterpFs;
extern const char* const kGlGeoVs;
extern const char* const kGlGeoFs;
extern const char* const kGlTexVs;
extern const char* const kGlTexFs;
extern const char* const kGlBlitVs;
extern const char* const kGlBlitHiVs;
extern const char* const kGlBlitFs;
extern const char* const kGlPackFs;
extern const char* const kGlStencilFs;
extern const char* const kGlDynDownFs;   // 1x snapshot: top-left sample of each S x S block
extern const char* const kGlDynSeedFs;   // nearest upscale
extern const char* const kGlDynRescaleFs;  // proportional sub-pixel rescale
}
