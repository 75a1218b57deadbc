// An HD movie-frame pack for one of our movies: the signature index the program's movie replacement matches the
// presented pictures against ("FMVHD003": a header, a mean-luma signature per source frame, the disc LBA at which
// each frame's data begins), made from the movie's source pictures, its stream file and where that file lies on the
// disc. Host code, any thread; no state.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tovrik_media {

constexpr int kFmvHdSigW = 16, kFmvHdSigH = 16;

// The `kFmvHdSigW` x `kFmvHdSigH` cells of mean luma ((77 R + 150 G + 29 B) >> 8) of a picture `rgb` (w * h * 3
// bytes, row by row), row by row, each cell the rows and columns the replacement's own cell rule gives it.
std::vector<uint8_t> fmv_hd_signature(const uint8_t* rgb, int w, int h);

// Where file `name` (as "MOVIE.STR", in the root folder) begins on the disc image `bin` of raw 2352-byte sectors,
// and how many sectors it spans; false with `error` set when the image or the file is not there.
bool disc_root_file(const std::string& bin, const std::string& name, int32_t* lba, int32_t* sectors,
                    std::string* error);

// The sector, counted from the file's start, of each frame's first picture sector in a stream of whole Mode 2
// sectors (str_layout_xa's layout); empty when a frame is missing or out of order.
std::vector<int32_t> str_frame_sectors(const std::vector<uint8_t>& str);

// The index file: `sigs` one signature per source frame, the movie shown `w` x `h` centred on a `screen_w` x
// `screen_h` display, its stream at disc sectors `first_lba`..`last_lba`, frame f's data from `frame_lba[f]`; one
// HD frame per source frame, `rate` source frames a second.
std::vector<uint8_t> fmv_hd_index(const std::vector<std::vector<uint8_t>>& sigs, int w, int h, int screen_w,
                                  int screen_h, int rate, int32_t first_lba, int32_t last_lba,
                                  const std::vector<int32_t>& frame_lba);

// `rgb` (w * h * 3) scaled by `scale` with bilinear filtering, as RGB.
std::vector<uint8_t> upscale_rgb(const uint8_t* rgb, int w, int h, int scale);

}  // namespace tovrik_media
