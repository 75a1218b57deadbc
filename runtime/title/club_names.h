// The club-name file of the edited team-name package ("gorsk_vereinsnamen.json"): the small JSON reader it is read
// with, the UTF-8 decoder the names go through, and the clubs it yields for the team-name editor. Used by the
// edited-data preparer on the thread that prepares mod resources; every failure throws one line (title_error.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace TovrikV4::title {

enum class JsonType { null = 0, boolean = 1, number = 2, string = 3, array = 4, object = 5 };

struct JsonMember;

// One value. Fields of other types stay empty: the number of a string is 0, the string of a number is empty;
// true and false have the numbers 1 and 0.
struct Json {
  JsonType type = JsonType::null;
  double number = 0;
  std::string string;                // decoded text (UTF-8)
  std::vector<Json> array;           // file order
  std::vector<JsonMember> object;    // file order, duplicate keys all kept

  // The first member named `key`, or null (always null for a value that is no object).
  const Json* member(const std::string& key) const;
};
struct JsonMember {
  std::string key;
  Json value;
};

// Reads the file's text from byte 0. Objects and arrays nest at most 64 deep ("gorsk_vereinsnamen.json: nesting
// too deep near byte N"), so a hostile file fails in order rather than exhausting the stack.
class JsonParser {
 public:
  explicit JsonParser(std::string text) : text_(std::move(text)) {}
  // One value at the current position; the position moves past it.
  Json value();
  // One string at the current position, which must hold a double quote; its decoded bytes.
  std::string str();
  // Throws "gorsk_vereinsnamen.json: syntax error near byte " + the current position.
  [[noreturn]] void fail() const;
  size_t position() const { return pos_; }

 private:
  void skip_space();
  Json value_at_depth(int depth);
  std::string text_;  // NUL-terminated by std::string, which the number conversion relies on
  size_t pos_ = 0;
};

// The code points of UTF-8 text, one to three bytes each (continuation bytes are not checked, overlong forms
// pass); throws "gorsk_vereinsnamen.json: invalid UTF-8" for a stray continuation byte in lead position, a lead
// byte of 0xF0 or more, or a sequence cut off by the end.
std::vector<uint32_t> code_points(const std::string& utf8);

// One club of the file.
struct Team {
  int32_t nr = 0;                          // index in the team-name lists, number of its team file
  std::string alt_en_roh;                  // English name as the disc stores it, one Latin-1 byte per character
  std::map<std::string, std::string> neu;  // language key ("EN", "FR", "DE", "IT", "ES", "NL") -> new name, UTF-8
  std::string kuerzel;                     // new short name, UTF-8
};

// The clubs of the file's bytes, in file order. Only the root's first "teams" is read and must be an array; each
// club needs "nr", "alt_en_roh", "neu" and "kuerzel" (first occurrences; inside "neu" a later key wins); text after
// the root value is ignored. Throws "... no teams", "... incomplete team", "... team number out of range" (a "nr"
// not finite or outside 32 bits once truncated), "name outside Latin-1: " + name, and the reader's errors.
std::vector<Team> read_club_names(const std::vector<uint8_t>& bytes);

}  // namespace TovrikV4::title
