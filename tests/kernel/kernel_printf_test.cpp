// printf as the kernel_printf guest program prints it, against the host's printf of the same formats and
// arguments (kernel_printf_cases.h): every int, string, pointer and long case; the floating-point conversions
// printed as they stand without taking an argument; flags after the width, as the console takes them; putchar and
// puts; byte-equal in every mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/kernel_program.h"
#include "kernel_printf_cases.h"

using namespace kernel_program;

namespace {

#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

template <typename... A>
std::string line(const char* fmt, A... args) {
  char buf[256];
  const int n = std::snprintf(buf, sizeof buf, fmt, args...);
  std::string r = "[";
  r += buf;
  r += "] ";
  r += std::to_string(n);
  r += '\n';
  return r;
}

std::string host_expected() {
  std::string out;
  for (const PrintfIntCase& c : k_printf_int_cases) out += line(c.fmt, c.a, c.b, c.c);
  for (const PrintfStringCase& c : k_printf_string_cases) {
    const bool star = std::strchr(c.fmt, '*') != nullptr;
    out += star ? line(c.fmt, c.width, c.s) : line(c.fmt, c.s, c.s);
  }
  for (const PrintfPointerCase& c : k_printf_pointer_cases)
    out += line(c.fmt, reinterpret_cast<void*>(static_cast<uintptr_t>(c.p)));
  for (const PrintfLongCase& c : k_printf_long_cases) {
    const bool is_signed = std::strpbrk(c.fmt, "di") != nullptr;
    out += is_signed ? line(c.fmt, static_cast<long>(c.v)) : line(c.fmt, static_cast<unsigned long>(uint32_t(c.v)));
  }
  return out;
}

// Our kernel prints these conversions as they stand; the int after one is the program's 5, unconsumed.
const char kFloats[] = "[%f] 2\n[%5.2f|5] 7\n[%e] 2\n[%g] 2\n[%E %G] 5\n[%a] 2\n";
// Flags after the width, as the console's printf takes them (its own forms, which the host's printf lacks).
const char kConsole[] = "[5 |] 3\n[ab  |] 5\n[ +7|] 4\n[  0xf|] 6\n[9   |] 5\n[   3|] 5\n[ab|] 3\n";
const char kTail[] = "pc\nputs adds a line feed\n<NULL>\nthe end\n";

TEST(KernelPrintf, EqualsTheHostPrintfInEveryMode) {
  expect_in_every_mode(host_expected() + kFloats + kConsole + kTail, 8);
}

}  // namespace
