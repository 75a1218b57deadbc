/* Recursive quicksort of signed words and an insertion sort of halfwords; the digest folds both orders. */
#include "diff_program.h"

/* Fills two static arrays from one generator sequence, sorts the words by partitioning and the
   halfwords by insertion, then mixes both results into a digest whose lowest bit is flipped when
   both arrays are in order. */
static int32_t s_words[300];
static int16_t s_halves[97];

static void quicksort(int32_t* a, int lo, int hi) {
  while (lo < hi) {
    int32_t pivot = a[(lo + hi) / 2];
    int i = lo, j = hi;
    while (i <= j) {
      while (a[i] < pivot) i++;
      while (a[j] > pivot) j--;
      if (i <= j) {
        int32_t t = a[i];
        a[i] = a[j];
        a[j] = t;
        i++;
        j--;
      }
    }
    /* Recursing only into the smaller side and looping on the larger keeps the stack shallow: 300
       elements nest about eight calls deep at most, whatever the pivots. */
    if (j - lo < hi - i) {
      quicksort(a, lo, j);
      lo = i;
    } else {
      quicksort(a, i, hi);
      hi = j;
    }
  }
}

uint32_t diff_sort(void) {
  uint32_t seed = 0xC0FFEEu;
  for (int i = 0; i < 300; i++) s_words[i] = (int32_t)diff_lcg(&seed) >> (i & 7);
  for (int i = 0; i < 97; i++) s_halves[i] = (int16_t)(diff_lcg(&seed) >> 13);
  quicksort(s_words, 0, 299);
  for (int i = 1; i < 97; i++) {
    int16_t v = s_halves[i];
    int j = i - 1;
    /* The strict comparison stops at an equal value, so duplicates are not moved. */
    while (j >= 0 && s_halves[j] > v) {
      s_halves[j + 1] = s_halves[j];
      j--;
    }
    s_halves[j + 1] = v;
  }
  uint32_t h = 0x811C9DC5u, ordered = 1;
  for (int i = 0; i < 300; i++) {
    h = diff_mix(h, (uint32_t)s_words[i]);
    if (i && s_words[i - 1] > s_words[i]) ordered = 0;
  }
  for (int i = 0; i < 97; i++) {
    h = diff_mix(h, (uint32_t)(int32_t)s_halves[i]);
    if (i && s_halves[i - 1] > s_halves[i]) ordered = 0;
  }
  return h ^ ordered;
}
