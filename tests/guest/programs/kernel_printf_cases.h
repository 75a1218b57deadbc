/* The cases of kernel_printf.c, shared with its test, which prints each one with the host's printf and compares:
   formats with up to three int arguments, strings with a width, pointers, longs, and the floating-point
   conversions our kernel prints as they stand; and the console's own forms, which the test knows by heart. Plain C: compiled for the guest and for the host. */
#ifndef TOVRIK_KERNEL_PRINTF_CASES_H
#define TOVRIK_KERNEL_PRINTF_CASES_H

#include <stdint.h>

typedef struct PrintfIntCase {
    const char* fmt;
    int32_t a, b, c;
} PrintfIntCase;

static const PrintfIntCase k_printf_int_cases[] = {
    {"%d", 0, 0, 0},           {"%d", -1, 0, 0},          {"%d", 2147483647, 0, 0},   {"%d", (int32_t)0x80000000u, 0, 0},
    {"%i", 42, 0, 0},          {"%u", -1, 0, 0},          {"%x", (int32_t)0xDEADBEEFu, 0, 0},
    {"%X", (int32_t)0xDEADBEEFu, 0, 0},                   {"%o", 8, 0, 0},            {"%#o", 8, 0, 0},
    {"%#o", 0, 0, 0},          {"%#x", 255, 0, 0},        {"%#X", 255, 0, 0},         {"%#x", 0, 0, 0},
    {"%5d|", 42, 0, 0},        {"%-5d|", 42, 0, 0},       {"%05d", 42, 0, 0},         {"%05d", -42, 0, 0},
    {"%+d", 42, 0, 0},         {"%+d", -42, 0, 0},        {"% d", 42, 0, 0},          {"% d", -42, 0, 0},
    {"%+ d", 7, 0, 0},         {"%.3d", 7, 0, 0},         {"%.0d|", 0, 0, 0},         {"%.0x|", 0, 0, 0},
    {"%#.0o", 0, 0, 0},        {"%8.3d|", -7, 0, 0},      {"%-8.3d|", 7, 0, 0},       {"%08.3d|", 7, 0, 0},
    {"%*d|", 6, 42, 0},        {"%-*d|", 6, 42, 0},       {"%*d|", -6, 42, 0},        {"%.*d", 4, 7, 0},
    {"%.*d", -1, 7, 0},        {"%*.*d|", 8, 3, 5},       {"%c", 'A', 0, 0},          {"%3c|", 'B', 0, 0},
    {"%-3c|", 'C', 0, 0},      {"100%%", 0, 0, 0},        {"%hd", 0x12345, 0, 0},     {"%hu", -1, 0, 0},
    {"%hx", 0x12345678, 0, 0}, {"%hhd", 200, 0, 0},       {"%hhx", 0x1FF, 0, 0},      {"%x %X %o", 10, 11, 12},
    {"%d%%", 50, 0, 0},        {"plain text", 0, 0, 0},   {"%10u|", 123, 0, 0},       {"%-10x|", 0xABC, 0, 0},
    {"%#10x|", 0xABC, 0, 0},   {"%#-10x|", 0xABC, 0, 0},  {"%#010x|", 0xABC, 0, 0},   {"%010d", -123, 0, 0},
    {"%+05d", 12, 0, 0},       {"% 05d", 12, 0, 0},       {"%+.3d", 5, 0, 0},         {"%x", 0, 0, 0},
    {"%-+6d|", 3, 0, 0},       {"%#5o|", 8, 0, 0},        {"[%d] [%u] [%x]", -3, 3, 3},
};

typedef struct PrintfStringCase {
    const char* fmt;
    int32_t width; /* given to formats with a * */
    const char* s;
} PrintfStringCase;

static const PrintfStringCase k_printf_string_cases[] = {
    {"%s", 0, "hello"},      {"%10s|", 0, "hi"},     {"%-10s|", 0, "hi"},   {"%.2s", 0, "hello"},
    {"%8.3s|", 0, "hello"},  {"%s|", 0, ""},         {"%*s|", 5, "ab"},     {"%-*s|", 5, "ab"},
    {"%.*s|", 3, "abcdef"},  {"%s", 0, 0},           {"<%s:%s>", 0, "only"},
};

/* A pointer as the guest has it; the host prints the same value as a pointer. */
typedef struct PrintfPointerCase {
    const char* fmt;
    uint32_t p;
} PrintfPointerCase;

static const PrintfPointerCase k_printf_pointer_cases[] = {
    {"%p", 0x80010000u}, {"%12p|", 0x1234u}, {"%-12p|", 0x1234u}, {"%p", 0},
};

/* Longs are 32 bits on the guest: the host prints the same value as a long (signed for d and i). */
typedef struct PrintfLongCase {
    const char* fmt;
    int32_t v;
} PrintfLongCase;

static const PrintfLongCase k_printf_long_cases[] = {
    {"%ld", -5}, {"%lu", -1}, {"%lx", (int32_t)0xDEADBEEFu}, {"%10ld|", 123456}, {"%li", 77},
};

/* Conversions the kernel prints as they stand, taking no argument. */
static const char* const k_printf_float_cases[] = {"%f", "%5.2f|%d", "%e", "%g", "%E %G", "%a"};

/* Forms the console's printf takes that the C library's does not: flags after the width. The test writes what the
   console prints for each; the host's printf has no such form. */
static const PrintfIntCase k_printf_console_cases[] = {
    {"%2-d|", 5, 0, 0}, {"%4-x|", 0xAB, 0, 0}, {"%3+d|", 7, 0, 0}, {"%5#x|", 0xF, 0, 0}, {"%-4-d|", 9, 0, 0},
    {"%4 d|", 3, 0, 0}, {"%2-s|", 0, 0, 0},
};

#endif
