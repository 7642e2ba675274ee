#include "po/po_format.h"

#include <cstring>
#include <initializer_list>

namespace {

// The languages of PoFormatFlags::said, by the name before "-format".
constexpr const char* po_format_names[] = {"c", "objc", "python"};

bool has_prefix(const char* s, int64_t n, const char* prefix) {
    auto k = static_cast<int64_t>(std::strlen(prefix));
    return n >= k && std::memcmp(s, prefix, static_cast<size_t>(k)) == 0;
}

// Whether a directive takes its arguments by number (%1$s) or name
// (%(x)s), or in order: gettext refuses a string that mixes the two, and
// keeps none of its directives whole from the one that mixes them on.
enum class PoArgs : int32_t { unsaid, in_order, by_name };

struct PoScan {
    const char* s;
    int64_t n;
    int64_t at;
    PoArgs args;
};

int32_t peek(const PoScan* f) {
    return f->at < f->n ? static_cast<unsigned char>(f->s[f->at]) : -1;
}

// Whether c (a byte, or -1 at the end) is one of set.
bool in_set(int32_t c, const char* set) {
    return c > 0 && std::strchr(set, c) != nullptr;
}

bool is_digit(int32_t c) {
    return c >= '0' && c <= '9';
}

// Digits at f->at that a '$' ends (an argument's number, not zero); moves
// past the '$' when they do, else stays. 1 when read, 0 when none stand
// there, -1 for the number zero.
int32_t read_number(PoScan* f) {
    int64_t p = f->at;
    bool zero = true;
    for (; p < f->n && is_digit(static_cast<unsigned char>(f->s[p])); ++p)
        zero = zero && f->s[p] == '0';
    if (p == f->at || p == f->n || f->s[p] != '$') return 0;
    if (zero) return -1;
    f->at = p + 1;
    return 1;
}

void skip_digits(PoScan* f) {
    while (is_digit(peek(f)))
        ++f->at;
}

// Takes the way a directive's argument is given; false when it differs
// from the string's earlier directives.
bool take_args(PoScan* f, PoArgs args) {
    if (f->args != PoArgs::unsaid && f->args != args) return false;
    f->args = args;
    return true;
}

// <PRIdN> and the like: ISO C 99's macros of <inttypes.h> for printf, with
// f->at after the '<'. Moves past the '>' when they stand there.
bool read_inttypes(PoScan* f) {
    const char* s = f->s + f->at;
    int64_t n = f->n - f->at;
    if (!has_prefix(s, n, "PRI") || n < 4 || !in_set(static_cast<unsigned char>(s[3]), "diouxX"))
        return false;
    int64_t p = 4;
    for (const char* kind : {"LEAST", "FAST"})
        if (has_prefix(s + p, n - p, kind)) {
            p += static_cast<int64_t>(std::strlen(kind));
            break;
        }
    bool sized = p > 4; // LEAST and FAST take a size
    bool read = false;
    for (const char* size : {"8", "16", "32", "64", "MAX", "PTR"}) {
        if (sized && (size[0] == 'M' || size[0] == 'P')) break;
        if (has_prefix(s + p, n - p, size)) {
            p += static_cast<int64_t>(std::strlen(size));
            read = true;
            break;
        }
    }
    if (!read || p >= n || s[p] != '>') return false;
    f->at += p + 1;
    return true;
}

// A width or a precision: digits, or '*' for an argument (by number when
// the directive's is, "*2$").
bool read_c_count(PoScan* f, bool numbered) {
    if (peek(f) != '*') {
        skip_digits(f);
        return true;
    }
    ++f->at;
    int32_t number = read_number(f);
    return number >= 0 && (number == 1) == numbered;
}

// A C directive, f->at after its '%'; false at the first byte that makes
// it none (gettext's error), else f->at after it.
//   % [N$] flags ['*' [N$] | digits] ['.' ('*' [N$] | digits)] size conversion
// flags of ' - + space # 0 (and I in a translation), sizes of hh h l ll L q
// j z Z t in any sequence, and <PRId64> and the like for size and
// conversion together.
bool read_c(PoScan* f, bool objc, bool translated) {
    int32_t number = read_number(f);
    if (number < 0) return false;
    bool numbered = number == 1;
    while (in_set(peek(f), translated ? "'-+ #0I" : "'-+ #0"))
        ++f->at;
    if (!read_c_count(f, numbered)) return false;
    if (peek(f) == '.') {
        ++f->at;
        if (!read_c_count(f, numbered)) return false;
    }
    int64_t size_at = f->at;
    while (in_set(peek(f), "hlLqjzZt"))
        ++f->at;
    int32_t c = peek(f);
    if (c == '<' && f->at == size_at) {
        ++f->at;
        if (!read_inttypes(f)) return false;
        return take_args(f, numbered ? PoArgs::by_name : PoArgs::in_order);
    }
    if (!in_set(c, "acdefginopsuxACEFGSX%m") && !(objc && c == '@')) return false;
    ++f->at;
    if (c == '%' || c == 'm') return true; // no argument: in any string
    return take_args(f, numbered ? PoArgs::by_name : PoArgs::in_order);
}

// A Python directive, f->at after its '%'; as read_c.
//   % ['(' name ')'] flags ['*' | digits] ['.' ('*' | digits)] [h | l | L] conversion
// where the name may hold balanced parentheses, the flags are - + space #
// 0, and '*' takes an argument in order.
bool read_python(PoScan* f) {
    bool named = false;
    if (peek(f) == '(') {
        int32_t depth = 0;
        do {
            int32_t c = peek(f);
            if (c < 0) return false;
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            ++f->at;
        } while (depth > 0);
        named = true;
    }
    while (in_set(peek(f), "-+ #0"))
        ++f->at;
    for (int32_t k = 0; k < 2; ++k) { // the width, then the precision
        if (k == 1) {
            if (peek(f) != '.') break;
            ++f->at;
        }
        if (peek(f) == '*') {
            if (named || !take_args(f, PoArgs::in_order)) return false;
            ++f->at;
        } else {
            skip_digits(f);
        }
    }
    if (peek(f) == 'h' || peek(f) == 'l' || peek(f) == 'L') ++f->at;
    int32_t c = peek(f);
    if (!in_set(c, "cdefgiorsuxEGX%")) return false;
    ++f->at;
    if (c == '%' && !named) return true; // no argument: in any string
    return take_args(f, named ? PoArgs::by_name : PoArgs::in_order);
}

} // namespace

void po_format_flag(PoFormatFlags* flags, const char* flag, int64_t n) {
    int8_t said = 1;
    for (const char* prefix : {"possible-", "no-", "impossible-"})
        if (has_prefix(flag, n, prefix)) {
            said = prefix[0] == 'p' ? 1 : -1;
            auto k = static_cast<int64_t>(std::strlen(prefix));
            flag += k;
            n -= k;
            break;
        }
    for (int32_t i = 0; i < 3; ++i) {
        auto k = static_cast<int64_t>(std::strlen(po_format_names[i]));
        if (n == k + 7 && has_prefix(flag, n, po_format_names[i]) &&
            std::memcmp(flag + k, "-format", 7) == 0)
            flags->said[i] = said;
    }
}

PoFormatKind po_format_kind(const PoFormatFlags* flags) {
    if (flags->said[0] > 0) return PoFormatKind::c;
    if (flags->said[1] > 0) return PoFormatKind::objc;
    if (flags->said[2] > 0) return PoFormatKind::python;
    return PoFormatKind::none;
}

void po_format_directives(PoFormatKind kind, bool translated, const char* text, int64_t n,
                          ByteBuffer* spans) {
    if (kind == PoFormatKind::none) return;
    PoScan f{text, n, 0, PoArgs::unsaid};
    while (f.at < n) {
        const void* next = std::memchr(text + f.at, '%', static_cast<size_t>(n - f.at));
        if (!next) return;
        int64_t begin = static_cast<const char*>(next) - text;
        f.at = begin + 1;
        bool read = kind == PoFormatKind::python
                        ? read_python(&f)
                        : read_c(&f, kind == PoFormatKind::objc, translated);
        if (!read) return;
        int64_t span[2] = {begin, f.at};
        bbuf_append(spans, span, sizeof span);
    }
}
