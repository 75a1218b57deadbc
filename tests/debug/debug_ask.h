// One request to the in-process test server, its reply (several lines joined into one) parsed as ordered JSON, so
// a test compares keys in the order the command writes them. A reply that does not parse fails the test.
#pragma once
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "debug/debug_client.h"

inline nlohmann::ordered_json debug_ask(const std::string& line) {
  const std::string r = debug_test_server().request(line);
  std::string joined;
  for (char c : r) joined += c == '\n' ? ' ' : c;
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(joined, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << line << " -> " << r.substr(0, 300);
  return j;
}

// A reply's keys as the command wrote them, one space between.
inline std::string keys_of(const nlohmann::ordered_json& j) {
  std::string k;
  for (auto it = j.begin(); it != j.end(); ++it) k += (k.empty() ? "" : " ") + it.key();
  return k;
}

// The refusal a request earns, or "<ok> " and the whole reply, so a table of refusals shows what came back instead.
inline std::string error_of(const std::string& line) {
  const nlohmann::ordered_json j = debug_ask(line);
  return j.is_object() && j.contains("error") ? j["error"].get<std::string>() : "<ok> " + j.dump();
}
