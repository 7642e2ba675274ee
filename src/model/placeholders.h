// placeholders.h - the placeholders of a text that a translation must keep:
// printf forms (%s, %d, %1$s, %5.2f, %%), braces ({0}, {name}) and markup
// tags (<b>, </b>, <br/>; a tag's attributes do not count). A translation
// may reorder them, but not lose or add any.
#ifndef KESTRANE_MODEL_PLACEHOLDERS_H
#define KESTRANE_MODEL_PLACEHOLDERS_H

#include <cstdint>

// 1 when both texts hold the same placeholders, as many of each, in any order.
[[nodiscard]] bool text_same_placeholders(const char16_t* a, int32_t n, const char16_t* b,
                                          int32_t m);

#endif
