// PS-X EXE parser: the bytes are parsed as a buffer and as a file; both forms must agree (success, header, image,
// guard), a parsed executable must validate again, and the analysis bound must keep the image consistent.
#include "core/ps1_exe.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  std::string buf_err, file_err;
  auto from_buffer = Tovrik::PS1ExeParser::parse_buffer(bytes, buf_err);
  const auto path = fuzz::scratch() / "input.exe";
  fuzz::write_file(path, data, size);
  auto from_file = Tovrik::PS1ExeParser::parse_file(path, file_err);
  if (from_buffer.has_value() != from_file.has_value())
    fuzz::fail("buffer and file forms disagree", from_buffer ? file_err : buf_err);
  if (!from_buffer) return 0;
  if (from_buffer->header.bytes != from_file->header.bytes || from_buffer->image != from_file->image ||
      from_buffer->guard_bytes != from_file->guard_bytes)
    fuzz::fail("buffer and file forms disagree", "different executables");
  std::string err;
  if (!from_buffer->validate(err)) fuzz::fail("a parsed executable does not validate", err);
  if (from_buffer->image.size() != from_buffer->header.image_size()) fuzz::fail("image size", "header differs");
  // A few bounds around the image size, and one taken from the input.
  const uint32_t image = from_buffer->header.image_size();
  const uint32_t bounds[] = {image, (image + 0xFFFu) & ~0xFFFu, image & ~0xFFFu, image / 2, image + 4,
                             size >= 4 ? uint32_t(data[size - 4]) << 12 : 0u};
  for (uint32_t b : bounds) {
    Tovrik::PS1Executable exe = *from_buffer;
    if (Tovrik::apply_static_analysis_bound(exe, b, err) && exe.image.size() != exe.header.image_size())
      fuzz::fail("bounded image size", "header differs");
  }
  return 0;
}
