#include "app/message.h"

#include "util/sink.h"

#include <cstdint>
#include <cstdio>

void message_print_path(const char* path) {
    auto* p = reinterpret_cast<const unsigned char*>(path);
    for (; *p; ++p) {
        bool c1 = p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F; // a C1 control in UTF-8
        if (c1) {
            sink_printf("\\x%02X\\x%02X", p[0], p[1]);
            ++p;
        } else if (*p < 0x20 || *p == 0x7F) {
            sink_printf("\\x%02X", *p);
        } else {
            sink_putchar(*p);
        }
    }
}

// The characters of a name a message shows before it is cut, as many as
// the document reader's messages show.
constexpr int32_t message_name_room = 63;

void message_print_name(const NarrowString* name) {
    sink_putchar('"');
    int32_t shown = 0;
    for (int32_t i = 0; i < name->length; ++i) {
        if (shown >= message_name_room) {
            sink_printf("...");
            break;
        }
        auto b = static_cast<unsigned char>(name->chars[i]);
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            sink_putchar(b);
            shown += 1;
        } else {
            sink_printf("\\x%02X", b);
            shown += 4;
        }
    }
    sink_putchar('"');
}

void message_print_quoted(const char* bytes, int64_t n) {
    sink_putchar('"');
    auto* p = reinterpret_cast<const unsigned char*>(bytes);
    int32_t shown = 0;
    for (int64_t i = 0; i < n; ++i) {
        bool lead = (p[i] & 0xC0) != 0x80;
        if (lead && shown++ >= message_name_room) {
            sink_printf("...");
            break;
        }
        bool c1 = p[i] == 0xC2 && i + 1 < n && p[i + 1] >= 0x80 && p[i + 1] <= 0x9F;
        if (c1) {
            sink_printf("\\x%02X\\x%02X", p[i], p[i + 1]);
            ++i;
        } else if (p[i] < 0x20 || p[i] == 0x7F) {
            sink_printf("\\x%02X", p[i]);
        } else {
            sink_putchar(p[i]);
        }
    }
    sink_putchar('"');
}

void message_print_more(int64_t count, const char* one, const char* many) {
    if (count == 2) sink_printf(" (and 1 more %s)", one);
    if (count > 2) sink_printf(" (and %lld more %s)", static_cast<long long>(count - 1), many);
}
