// temp_name.h - the name of a result's temporary, the same on every platform:
// kestrane_loc-XXXXXX.tmp in the folder of the file it replaces, where the six
// letters and digits differ from run to run and from try to try. Short, so
// that beside any name the file system allows there is room for it.
#ifndef KESTRANE_UTIL_TEMP_NAME_H
#define KESTRANE_UTIL_TEMP_NAME_H

#include <cstddef>
#include <cstdint>

constexpr char temp_name_pattern[] = "kestrane_loc-XXXXXX.tmp";
constexpr size_t temp_name_length = sizeof temp_name_pattern - 1;
constexpr size_t temp_name_letters_at = 13; // where the six X stand
static_assert(temp_name_pattern[temp_name_letters_at] == 'X' &&
              temp_name_pattern[temp_name_letters_at - 1] == '-');

// A starting state for temp_name_draw from what differs between runs: the
// process id and the clock.
uint64_t temp_name_seed(uint64_t process, uint64_t clock);
// Writes six fresh letters or digits at out and moves *state on.
void temp_name_draw(char* out, uint64_t* state);

#endif
