#include "po/po_lines.h"

#include "util/scan.h"
#include "util/xmem.h"

#include <cstring>

// A window of this size holds many lines; one that is longer makes it grow.
constexpr int64_t po_window = 1 << 18;

void po_lines_open(PoLines* lines, ByteFile* file, const char* bytes, int64_t size) {
    if (size < 0) size = 0;
    *lines = PoLines{};
    lines->file = file;
    lines->bytes = bytes;
    lines->left = size;
    lines->window_size = size < po_window ? size + 16 : po_window;
    lines->window = static_cast<char*>(xmem_alloc(static_cast<size_t>(lines->window_size) + 16));
    std::memset(lines->window, 0, 16);
}

void po_lines_close(PoLines* lines) {
    xmem_free(lines->window);
    lines->window = nullptr;
}

// Moves what is left of the window to its front and reads more after it;
// a window that one line fills grows. False at the end of the input.
static bool po_lines_refill(PoLines* l) {
    if (l->left == 0) return false;
    int64_t rest = l->used - l->next;
    if (rest > 0) std::memmove(l->window, l->window + l->next, static_cast<size_t>(rest));
    l->next = 0;
    l->used = rest;
    ++l->refills;
    if (l->used == l->window_size) { // as long as the line; the file holds its bytes
        l->window_size *= 2;
        l->window =
            static_cast<char*>(xmem_realloc(l->window, static_cast<size_t>(l->window_size) + 16));
    }
    int64_t n = l->window_size - l->used;
    if (n > l->left) n = l->left;
    if (l->file) {
        bfile_read(l->file, l->window + l->used, static_cast<int32_t>(n));
    } else {
        std::memcpy(l->window + l->used, l->bytes, static_cast<size_t>(n));
        l->bytes += n;
    }
    l->left -= n;
    l->used += n;
    std::memset(l->window + l->used, 0, 16);
    return true;
}

// The length of the line end at at (before stop): 2 for CR LF, else 1.
static int64_t end_length(const char* at, const char* stop) {
    return *at == '\r' && stop - at >= 2 && at[1] == '\n' ? 2 : 1;
}

PoLineKind po_lines_next(PoLines* l, PoLine* line) {
    if (l->grow) { // the part handed out last: now the window grows
        l->grow = false;
        if (!po_lines_refill(l)) return PoLineKind::end;
    }
    for (int64_t searched = 0;;) {
        char* s = l->window + l->next;
        char* stop = l->window + l->used;
        // Only the bytes not searched before: a long line costs one pass.
        auto* at = const_cast<char*>(bytes_find_line_end(s + searched, stop));
        // A CR at the window's end may be the first half of CR LF.
        bool ended = at < stop && (*at == '\n' || stop - at >= 2 || l->left == 0);
        if (ended || (at == stop && l->left == 0 && s < stop)) {
            *line = PoLine{s, at};
            l->next = (ended ? at + end_length(at, stop) : at) - l->window;
            ++l->number;
            return PoLineKind::whole;
        }
        searched = at - s;
        if (l->next == 0 && l->used == l->window_size && l->left > 0) {
            *line = PoLine{s, at}; // the line fills the window: its start first
            l->grow = true;
            return PoLineKind::part;
        }
        if (!po_lines_refill(l)) return PoLineKind::end;
    }
}

bool po_lines_take(PoLines* l, const char* at, const char* limit) {
    const char* stop = l->window + l->used;
    // A CR at the window's end may be the first half of CR LF.
    if (l->grow || at >= limit || (*at == '\r' && stop - at < 2 && l->left > 0)) return false;
    l->next = at + end_length(at, stop) - l->window;
    ++l->number;
    return true;
}

bool po_lines_next_quoted(PoLines* l, const char* limit, PoLine* line) {
    char* s = l->window + l->next;
    if (l->grow || s >= limit || *s != '"') return false;
    auto* at = const_cast<char*>(bytes_find_line_end(s, limit));
    if (!po_lines_take(l, at, limit)) return false;
    *line = PoLine{s, at};
    return true;
}
