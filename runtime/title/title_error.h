// The one error of the edited-data code (archive codec, club-name reader, team-name encoder, preparer): a line of
// text for the player, raised wherever the data is wrong and caught only at the media preparer's boundary, which
// puts "Edited data: " in front of it. Any thread.
#pragma once
#include <stdexcept>
#include <string>

namespace TovrikV4::title {

struct EditedDataError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void edited_data_fail(const std::string& message) { throw EditedDataError(message); }

}  // namespace TovrikV4::title
