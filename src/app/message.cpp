#include "app/message.h"

#include <cstdio>

void message_print_path(const char* path) {
    auto* p = reinterpret_cast<const unsigned char*>(path);
    for (; *p; ++p) {
        bool c1 = p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F; // a C1 control in UTF-8
        if (c1) {
            std::printf("\\x%02X\\x%02X", p[0], p[1]);
            ++p;
        } else if (*p < 0x20 || *p == 0x7F) {
            std::printf("\\x%02X", *p);
        } else {
            std::putchar(*p);
        }
    }
}

void message_print_name(const NarrowString* name) {
    std::putchar('"');
    for (int32_t i = 0; i < name->length; ++i) {
        auto b = static_cast<unsigned char>(name->chars[i]);
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\')
            std::putchar(b);
        else
            std::printf("\\x%02X", b);
    }
    std::putchar('"');
}
