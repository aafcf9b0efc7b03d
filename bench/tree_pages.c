// The resident memory a set of processes holds between them, each physical page counted
// once: what PSS over the set would be if nothing outside it shared their pages.
//   tree_pages PID...   prints "own_kb=N"
// PSS divides a shared page among every process that maps it, so a WebKit library page
// also mapped by another program on the machine counts less than it does on a quiet one;
// this figure does not move with the rest of the machine. Needs root (page frame numbers).
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static uint64_t* frames;
static size_t count, capacity;

static void add(uint64_t frame) {
  if (count == capacity) {
    capacity = capacity ? capacity * 2 : 1 << 16;
    frames = realloc(frames, capacity * sizeof *frames);
    if (!frames) exit(1);
  }
  frames[count++] = frame;
}

// Walks one process's mappings; only those smaps shows resident are read from pagemap,
// so the large reserved regions of the script engine cost nothing.
static void walk(const char* pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%s/smaps", pid);
  FILE* smaps = fopen(path, "r");
  snprintf(path, sizeof path, "/proc/%s/pagemap", pid);
  int pagemap = open(path, O_RDONLY);
  if (!smaps || pagemap < 0) {
    if (smaps) fclose(smaps);
    if (pagemap >= 0) close(pagemap);
    return;
  }
  const long page = sysconf(_SC_PAGESIZE);
  char line[512];
  unsigned long start = 0, end = 0;
  uint64_t entries[512];
  while (fgets(line, sizeof line, smaps)) {
    unsigned long a, b;
    if (sscanf(line, "%lx-%lx ", &a, &b) == 2 && strchr(line, '-') < strchr(line, ' ')) {
      start = a, end = b;
      continue;
    }
    unsigned long rss;
    if (sscanf(line, "Rss: %lu kB", &rss) != 1 || rss == 0) continue;
    for (unsigned long at = start; at < end;) {
      size_t n = (end - at) / page;
      if (n > 512) n = 512;
      ssize_t got = pread(pagemap, entries, n * 8, (off_t)(at / page) * 8);
      if (got <= 0) break;
      for (ssize_t i = 0; i < got / 8; i++)
        if (entries[i] >> 63 & 1) add(entries[i] & ((1ULL << 55) - 1));
      at += (unsigned long)(got / 8) * page;
    }
  }
  fclose(smaps);
  close(pagemap);
}

static int by_value(const void* a, const void* b) {
  uint64_t x = *(const uint64_t*)a, y = *(const uint64_t*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) walk(argv[i]);
  qsort(frames, count, sizeof *frames, by_value);
  size_t unique = 0;
  for (size_t i = 0; i < count; i++)
    if (frames[i] && (i == 0 || frames[i] != frames[i - 1])) unique++;
  printf("own_kb=%zu\n", unique * (size_t)sysconf(_SC_PAGESIZE) / 1024);
  return 0;
}
