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
