// tovrik-media: the demo's media tools, from the console's published formats (no outside encoder's code).
//
//   tovrik-media spu-adpcm IN.wav OUT.BIN [--loop]
//       a mono WAV as SPU-ADPCM blocks for sound RAM (played at the WAV's own rate by the voice's pitch)
//   tovrik-media movie DIR OUT.STR [--sound IN.wav]
//       DIR/000.png, 001.png, ... (one size, multiples of 16) as MDEC streams in the streaming sector layout; with
//       a sound (mono, 37800 Hz) interleaved as XA-ADPCM, the file then of whole Mode 2 sectors for mkdisc --mode2
//   tovrik-media fmv-hd DIR MOVIE.STR DISC.bin ROOT NAME [--scale N]
//       an HD movie-frame pack for that movie as mastered on DISC.bin (the file in its root folder by MOVIE.STR's
//       name): ROOT/NAME/index.bin, ROOT/NAME/frames/000000.png, ... (DIR's pictures N times larger, 4 unless
//       given) and NAME listed in ROOT/liste.txt; the movie is taken to be shown centred on a 320 x 240 display
//
// Bad input prints one line "tovrik-media: ..." and exits 1, writing nothing. Host code.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "adpcm.h"
#include "fmv_hd.h"
#include "media_wav.h"
#include "movie.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO_WARNINGS
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

using namespace tovrik_media;

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "tovrik-media: %s\n", why.c_str());
  return 1;
}

// Writes `bytes` beside `path` and renames them over it; a failure leaves `path` as it was and no temporary.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  const std::string tmp = path + ".tmp";
  bool written;
  {
    std::ofstream f(tmp, std::ios::binary);
    written = bool(f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())));
  }
  if (!written) *error = tmp + ": cannot be written";
  if (written && std::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = path + ": cannot be replaced";
    written = false;
  }
  if (!written) std::remove(tmp.c_str());
  return written;
}

int spu_adpcm(int argc, char** argv) {
  if (argc < 4) return fail("usage: tovrik-media spu-adpcm IN.wav OUT.BIN [--loop]");
  const bool loop = argc > 4 && !std::strcmp(argv[4], "--loop");
  Wav w;
  std::string error;
  if (!wav_read(argv[2], &w, &error)) return fail(error);
  if (w.channels != 1) return fail(std::string(argv[2]) + ": a sound for sound RAM is mono");
  const std::vector<uint8_t> blocks = spu_adpcm_encode(w.samples.data(), w.samples.size(), loop);
  if (!write_file(argv[3], blocks, &error)) return fail(error);
  return 0;
}

// The source pictures DIR/000.png, 001.png, ... as RGB, one size; false with `error` set.
bool read_pictures(const std::string& dir, std::vector<std::vector<uint8_t>>* out, int* w, int* h,
                   std::string* error) {
  for (int n = 0;; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "/%03d.png", n);
    const std::string path = dir + name;
    if (FILE* probe = std::fopen(path.c_str(), "rb")) std::fclose(probe);
    else break;
    int fw = 0, fh = 0, channels = 0;
    stbi_uc* rgb = stbi_load(path.c_str(), &fw, &fh, &channels, 3);
    if (!rgb) return *error = path + ": " + stbi_failure_reason(), false;
    const bool fits = fw > 0 && fh > 0 && fw % 16 == 0 && fh % 16 == 0 && (n == 0 || (fw == *w && fh == *h));
    if (fits) out->emplace_back(rgb, rgb + size_t(fw) * fh * 3);
    stbi_image_free(rgb);
    if (!fits)
      return *error = path + ": " + std::to_string(fw) + "x" + std::to_string(fh) +
                      (n ? "; every frame must be the first's size" : "; width and height must be multiples of 16"),
             false;
    *w = fw, *h = fh;
  }
  if (out->empty()) return *error = dir + ": no 000.png", false;
  return true;
}

int movie(int argc, char** argv) {
  if (argc != 4 && !(argc == 6 && !std::strcmp(argv[4], "--sound")))
    return fail("usage: tovrik-media movie DIR OUT.STR [--sound IN.wav]");
  Wav sound;
  std::string error;
  if (argc == 6) {
    if (!wav_read(argv[5], &sound, &error)) return fail(error);
    if (sound.channels != 1 || sound.rate != 37800)
      return fail(std::string(argv[5]) + ": " + std::to_string(sound.channels) + " channel(s) at " +
                  std::to_string(sound.rate) + " Hz; the movie's sound is mono at 37800 Hz");
  }
  std::vector<std::vector<uint8_t>> pictures;
  int w = 0, h = 0;
  if (!read_pictures(argv[2], &pictures, &w, &h, &error)) return fail(error);
  std::vector<std::vector<uint16_t>> frames;
  for (const auto& p : pictures) frames.push_back(mdec_encode_picture(p.data(), w, h));
  std::vector<uint8_t> out = argc == 6 ? str_layout_xa(frames, w, h, sound.samples) : str_layout(frames, w, h);
  if (out.empty())
    return fail(std::string(argv[2]) + ": a frame's stream does not fit a slot of " + std::to_string(kStrSlot) +
                " sectors beside its sound");
  if (!write_file(argv[3], out, &error)) return fail(error);
  return 0;
}

int fmv_hd(int argc, char** argv) {
  int scale = 4;
  if (argc == 9 && !std::strcmp(argv[7], "--scale")) scale = std::atoi(argv[8]);
  if ((argc != 7 && argc != 9) || scale < 1 || scale > 16)
    return fail("usage: tovrik-media fmv-hd DIR MOVIE.STR DISC.bin ROOT NAME [--scale 1..16]");
  namespace fs = std::filesystem;
  const std::string name = argv[6];
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos)
    return fail(name + ": a pack's movie name is one folder name");
  std::vector<std::vector<uint8_t>> pictures;
  int w = 0, h = 0;
  std::string error;
  if (!read_pictures(argv[2], &pictures, &w, &h, &error)) return fail(error);
  std::ifstream sf(argv[3], std::ios::binary);
  const std::vector<uint8_t> str((std::istreambuf_iterator<char>(sf)), std::istreambuf_iterator<char>());
  const std::vector<int32_t> starts = str_frame_sectors(str);
  if (starts.size() != pictures.size())
    return fail(std::string(argv[3]) + ": " + std::to_string(starts.size()) + " frames found in whole Mode 2 sectors, " +
                std::to_string(pictures.size()) + " pictures in " + argv[2]);
  int32_t lba = 0, sectors = 0;
  if (!disc_root_file(argv[4], fs::path(argv[3]).filename().string(), &lba, &sectors, &error)) return fail(error);
  if (sectors != int32_t(str.size() / kStrUnit))
    return fail(std::string(argv[4]) + ": its " + fs::path(argv[3]).filename().string() + " spans " +
                std::to_string(sectors) + " sectors, not the stream's " + std::to_string(str.size() / kStrUnit));
  std::vector<std::vector<uint8_t>> sigs;
  std::vector<int32_t> frame_lba;
  for (size_t f = 0; f < pictures.size(); ++f) {
    sigs.push_back(fmv_hd_signature(pictures[f].data(), w, h));
    frame_lba.push_back(lba + starts[f]);
  }
  const fs::path root = argv[5], dir = root / name, tmp = root / (name + ".tmp"), old = root / (name + ".old");
  // The list is read before anything is written, so a list that cannot be read stops the run with nothing done
  // (reading a folder would throw).
  const fs::path list_path = root / "liste.txt";
  std::string list;
  std::error_code list_ec;
  const fs::file_type list_type = fs::status(list_path, list_ec).type();
  if (list_type != fs::file_type::not_found && list_type != fs::file_type::regular)
    return fail(list_path.string() + ": not a file");
  if (std::ifstream lf{list_path}) list.assign(std::istreambuf_iterator<char>(lf), {});
  bool listed = false;
  for (size_t at = 0; at <= list.size();) {
    const size_t end = std::min(list.find_first_of("\r\n", at), list.size());
    listed = listed || list.compare(at, end - at, name) == 0;
    at = end + 1;
  }
  // Written beside the pack and moved into place whole, so a failed run leaves an installed pack as it was and
  // nothing of its own: the new pack is built in NAME.tmp, the installed one waits in NAME.old until the new one
  // is in its place and listed.
  std::error_code ec;
  const auto exists = [](const fs::path& p) {
    std::error_code e;
    return fs::symlink_status(p, e).type() != fs::file_type::not_found;
  };
  // A run stopped between its two renames left the installed pack in NAME.old alone: it is the installed one.
  if (!exists(dir) && exists(old)) {
    fs::rename(old, dir, ec);
    if (ec) return fail(old.string() + ": " + ec.message());
  }
  fs::remove_all(old, ec);
  fs::remove_all(tmp, ec);
  const bool had_pack = exists(dir);
  bool swapped = false;
  const auto abandon = [&](const std::string& why) {
    std::error_code e;
    if (swapped) fs::remove_all(dir, e);
    if (swapped && had_pack) fs::rename(old, dir, e);
    fs::remove_all(tmp, e);
    return fail(why);
  };
  fs::create_directories(tmp / "frames", ec);
  if (ec) return abandon(tmp.string() + ": " + ec.message());
  // A picture every fourth vertical blank of a 60 Hz display.
  const std::vector<uint8_t> index =
      fmv_hd_index(sigs, w, h, 320, 240, 15, lba, lba + sectors - 1, frame_lba);
  if (!write_file((tmp / "index.bin").string(), index, &error)) return abandon(error);
  for (size_t f = 0; f < pictures.size(); ++f) {
    const std::vector<uint8_t> big = upscale_rgb(pictures[f].data(), w, h, scale);
    char file[32];
    std::snprintf(file, sizeof file, "%06zu.png", f);
    const std::string path = (tmp / "frames" / file).string();
    if (!stbi_write_png(path.c_str(), w * scale, h * scale, 3, big.data(), w * scale * 3))
      return abandon(path + ": cannot be written");
  }
  if (had_pack) {
    fs::rename(dir, old, ec);
    if (ec) return abandon(dir.string() + ": " + ec.message());
  }
  fs::rename(tmp, dir, ec);
  if (ec) {
    std::error_code e;
    if (had_pack) fs::rename(old, dir, e);
    return abandon(dir.string() + ": " + ec.message());
  }
  swapped = true;
  if (!listed) {
    if (!list.empty() && list.back() != '\n') list += '\n';
    list += name + "\n";
    if (!write_file(list_path.string(), std::vector<uint8_t>(list.begin(), list.end()), &error)) return abandon(error);
  }
  fs::remove_all(old, ec);  // the new pack is in place: a leftover is only space
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && !std::strcmp(argv[1], "spu-adpcm")) return spu_adpcm(argc, argv);
  if (argc >= 2 && !std::strcmp(argv[1], "movie")) return movie(argc, argv);
  if (argc >= 2 && !std::strcmp(argv[1], "fmv-hd")) return fmv_hd(argc, argv);
  return fail("usage: tovrik-media spu-adpcm|movie|fmv-hd ... (see tools/media/tovrik_media.cpp)");
}
