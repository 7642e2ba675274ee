/*
 * Seeds a 64-bit state and draws six letters or digits from it.
 */
#include "util/temp_name.h"

uint64_t temp_name_seed(uint64_t process, uint64_t clock) {
    // The shift binds before the xor: the process id's low 24 bits land above the clock's low 40.
    return clock ^ process << 40;
}

void temp_name_draw(char* out, uint64_t* state) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t z = (*state += 0x9E3779B97F4A7C15u); // splitmix64: every state gives other letters
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    for (int i = 0; i < 6; ++i, z /= 62)
        out[i] = letters[z % 62];
}
