/* A library the memory test loads after the window "opened": code, constant data, data it
   writes, and a table of pointers (relocated, then read-only). */
#include <string.h>

#define PAGES 32
#define PAGE 4096

const unsigned char probe_constant[PAGES * PAGE] = {1, 2, 3};
unsigned char probe_data[PAGES * PAGE] = {7};

static int probe_one(void) {
  return 1;
}
static int probe_two(void) {
  return 2;
}
int (*const probe_functions[])(void) = {probe_one, probe_two};

int probe_call(int which) {
  return probe_functions[which]();
}
void probe_write(unsigned char value) {
  memset(probe_data, value, sizeof probe_data);
}
