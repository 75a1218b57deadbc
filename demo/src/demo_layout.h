/* Where the demo keeps its pictures and what it draws at fixed places: the VRAM homes of the font, the sprite sheet
 * and their palettes, the scenes' numbers, the cube scene's title text and fixed sprites. Plain C with no guest
 * dependency: the demo compiles it for the console, its tests and its asset script's readers on the host, so a
 * test can find the pixels the demo drew from these numbers alone. */
#ifndef TOVRIK_DEMO_LAYOUT_H
#define TOVRIK_DEMO_LAYOUT_H

/* ---- Scenes (the "scene=N" word of the boot line; Start and Select step through them) ------------------------ */
#define DEMO_SCENE_CUBE 1
#define DEMO_SCENE_MOVIE 2
#define DEMO_SCENE_MUSIC 3
#define DEMO_SCENE_MENU 4
#define DEMO_SCENE_OVERLAY 5
#define DEMO_SCENE_COUNT 5

/* ---- The movie (MOVIE.STR): the quantisation steps its streams are made for, DC and every AC coefficient ---- */
#define DEMO_MOVIE_Q_DC 2
#define DEMO_MOVIE_Q_AC 16
/* Its sound's XA file and channel (the drive's filter), and the tone make_media.py writes into it. */
#define DEMO_MOVIE_AUDIO_FILE 1
#define DEMO_MOVIE_AUDIO_CHANNEL 0
#define DEMO_MOVIE_SOUND_HZ 660

/* ---- The font: 64 glyphs (ASCII 32-95) of 8 x 8 texels, 16 a row, 4-bit indices ------------------------------- */
#define DEMO_FONT_X 704          /* VRAM x of the texels: texture page 11 */
#define DEMO_FONT_Y 0
#define DEMO_FONT_TEXELS_W 128
#define DEMO_FONT_TEXELS_H 32
#define DEMO_FONT_HALFWORDS_W (DEMO_FONT_TEXELS_W / 4)
#define DEMO_FONT_CLUT_X 704     /* its 16 colours */
#define DEMO_FONT_CLUT_Y 480
#define DEMO_FONT_GLYPH 8
#define DEMO_FONT_FIRST 32
#define DEMO_FONT_GLYPHS 64
/* FONT.BIN: the texels, row by row (two texels a byte, the left one in the low nibble), then the 16 colours. */
#define DEMO_FONT_TEXEL_BYTES (DEMO_FONT_TEXELS_W * DEMO_FONT_TEXELS_H / 2)
#define DEMO_FONT_BYTES (DEMO_FONT_TEXEL_BYTES + 16 * 2)

/* ---- The sprite sheet: 64 x 64 texels, 8-bit indices, four 32 x 32 sprites ----------------------------------- */
#define DEMO_SHEET_X 768         /* texture page 12 */
#define DEMO_SHEET_Y 0
#define DEMO_SHEET_TEXELS_W 64
#define DEMO_SHEET_TEXELS_H 64
#define DEMO_SHEET_HALFWORDS_W (DEMO_SHEET_TEXELS_W / 2)
#define DEMO_SHEET_CLUT_X 768    /* its 256 colours */
#define DEMO_SHEET_CLUT_Y 481
/* SPRITE.BIN: the texels, row by row, one a byte, then the 256 colours. */
#define DEMO_SHEET_TEXEL_BYTES (DEMO_SHEET_TEXELS_W * DEMO_SHEET_TEXELS_H)
#define DEMO_SHEET_BYTES (DEMO_SHEET_TEXEL_BYTES + 256 * 2)
/* The sprites of the sheet, by their top-left texel: the ship (no two columns or rows alike, no transparent
 * texel), the spark, the gem and the ring. */
#define DEMO_SPRITE_SIZE 32
#define DEMO_SHIP_U 0
#define DEMO_SHIP_V 0
#define DEMO_SPARK_U 32
#define DEMO_SPARK_V 0
#define DEMO_GEM_U 0
#define DEMO_GEM_V 32
#define DEMO_RING_U 32
#define DEMO_RING_V 32

/* ---- The cube scene's fixed 2D layer (screen coordinates of the 320 x 240 picture) --------------------------- */
#define DEMO_TITLE_TEXT "TOVRIK DEMO"
#define DEMO_TITLE_X 80
#define DEMO_TITLE_Y 12
/* The ship three times in a row: as it is, mirrored by the x flip bit, mirrored by the y flip bit. */
#define DEMO_SHIP_Y 184
#define DEMO_SHIP_PLAIN_X 16
#define DEMO_SHIP_XFLIP_X 56
#define DEMO_SHIP_YFLIP_X 96
/* The box the drones fly in, clear of the fixed sprites and of the picture's corners. */
#define DEMO_DRONE_LEFT 136
#define DEMO_DRONE_TOP 168
#define DEMO_DRONE_RIGHT 288
#define DEMO_DRONE_BOTTOM 212

#endif
