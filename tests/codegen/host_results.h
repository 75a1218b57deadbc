// What the host-built copy of a guest program computes: result-area words the guest run must have stored.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// {address, value} pairs for the named program; empty when the program has no host-built counterpart.
std::vector<std::pair<uint32_t, uint32_t>> host_expected_results(const std::string& program);
