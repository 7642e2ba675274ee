// The format directives that the layout keeps whole, as msgcat finds them:
// which flags choose which grammar, and the directives each grammar finds
// up to its first error. That msgcat lays out such entries as p does is
// checked through the binary (po_cli_test).
#include "po/po_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The flags of a "#," line, split on blanks and commas.
PoFormatKind kind_of(const std::string& line) {
    PoFormatFlags flags{};
    for (size_t at = 0; at < line.size();) {
        size_t end = line.find_first_of(", ", at);
        if (end == std::string::npos) end = line.size();
        if (end > at) po_format_flag(&flags, line.data() + at, static_cast<int64_t>(end - at));
        at = end + 1;
    }
    return po_format_kind(&flags);
}

TEST(PoFormat, FlagsChooseTheFirstLanguageThatIsAFormat) {
    struct Case {
        const char* flags;
        PoFormatKind kind;
    };
    const Case cases[] = {
        {"c-format", PoFormatKind::c},
        {"possible-c-format", PoFormatKind::c},
        {"no-c-format", PoFormatKind::none},
        {"impossible-c-format", PoFormatKind::none},
        {"C-format", PoFormatKind::none},
        {"c-format, no-c-format", PoFormatKind::none}, // the last word of a language holds
        {"no-c-format, c-format", PoFormatKind::c},
        {"fuzzy, c-format", PoFormatKind::c},
        {"python-format, c-format", PoFormatKind::c}, // c before objc before python
        {"python-format, objc-format", PoFormatKind::objc},
        {"objc-format", PoFormatKind::objc},
        {"no-c-format, python-format", PoFormatKind::python},
        {"possible-python-format", PoFormatKind::python},
        {"python-brace-format", PoFormatKind::none},
        {"perl-format", PoFormatKind::none},
        {"c-formats", PoFormatKind::none},
        {"xc-format", PoFormatKind::none},
        {"no-wrap", PoFormatKind::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kind_of(c.flags), c.kind) << c.flags;
}

// The directives found, each in brackets, in order.
std::string directives(PoFormatKind kind, const std::string& text, bool translated = false) {
    ByteBuffer* spans = nullptr;
    bbuf_create(&spans);
    po_format_directives(kind, translated, text.data(), static_cast<int64_t>(text.size()), spans);
    std::string out;
    for (int64_t k = 0; k < spans->length / 16; ++k) {
        int64_t span[2];
        std::memcpy(span, spans->bytes + 16 * k, sizeof span);
        EXPECT_LT(span[0], span[1]);
        out += "[" +
               text.substr(static_cast<size_t>(span[0]), static_cast<size_t>(span[1] - span[0])) +
               "]";
    }
    bbuf_destroy(&spans);
    return out;
}

TEST(PoFormat, DirectivesUpToTheFirstError) {
    struct Case {
        PoFormatKind kind;
        const char* text;
        const char* found;
    };
    const auto c = PoFormatKind::c, objc = PoFormatKind::objc, py = PoFormatKind::python;
    const Case cases[] = {
        {c, "a %s b %5.2f c %-10ls %%", "[%s][%5.2f][%-10ls][%%]"},
        {c, "%'- #0+d %hhd %lld %Lf %qd %jd %zu %Zd %td %lhLs",
         "[%'- #0+d][%hhd][%lld][%Lf][%qd][%jd][%zu][%Zd][%td][%lhLs]"},
        {c, "%*d %.*f %- *.*f %5.d %.d", "[%*d][%.*f][%- *.*f][%5.d][%.d]"},
        {c, "%<PRId64> %- <PRIxLEAST16> %<PRIuFAST8> %<PRIdMAX> %<PRIXPTR>",
         "[%<PRId64>][%- <PRIxLEAST16>][%<PRIuFAST8>][%<PRIdMAX>][%<PRIXPTR>]"},
        {c, "%<PRId7> %d", ""},    // no such macro
        {c, "%<PRIdFAST> %d", ""}, // FAST takes a size
        {c, "%l<PRId64>", ""},     // no size before a macro
        {c, "%<SCNd64>", ""},      // scanf's
        {c, "%a %c %e %g %i %m %n %o %p %x %A %C %E %F %G %S %X",
         "[%a][%c][%e][%g][%i][%m][%n][%o][%p][%x][%A][%C][%E][%F][%G][%S][%X]"},
        {c, "%d %y %d", "[%d]"},  // no conversion y: nothing from there on
        {c, "%d %", "[%d]"},      // cut
        {c, "%- d %@", "[%- d]"}, // %@ is Objective C's
        {objc, "%- d %@ %- @", "[%- d][%@][%- @]"},
        {c, "%1$s %2$- *3$d %1$.*4$f %% %m", "[%1$s][%2$- *3$d][%1$.*4$f][%%][%m]"},
        {c, "%01$s %12$d", "[%01$s][%12$d]"},
        {c, "%1$s %d", "[%1$s]"},     // numbered, then in order
        {c, "%d %1$s", "[%d]"},       // in order, then numbered
        {c, "%d %1$%", "[%d][%1$%]"}, // %% takes no argument: in either
        {c, "%0$d", ""},              // no argument zero
        {c, "%1$*d", ""},             // a numbered directive's width is numbered
        {c, "%*2$d", ""},             //   and only its
        {c, "%1$*2$ d", ""},          // flags before the width
        {c, "%I d", ""},              // I: only in a translation
        {py, "%(a b)s %(x)- 5.2f %((p q))r %(a)%", "[%(a b)s][%(x)- 5.2f][%((p q))r][%(a)%]"},
        {py, "% d %- *d %.*f %-ld %#x %% %- %", "[% d][%- *d][%.*f][%-ld][%#x][%%][%- %]"},
        {py, "%c %d %e %f %g %i %o %r %s %u %x %E %G %X %F",
         "[%c][%d][%e][%f][%g][%i][%o][%r][%s][%u][%x][%E][%G][%X]"},
        {py, "%(a)s %d", "[%(a)s]"}, // named, then in order
        {py, "%d %(a)s", "[%d]"},    // in order, then named
        {py, "%(a)s %- % %(b)d", "[%(a)s][%- %][%(b)d]"},
        {py, "%(a)% %d", "[%(a)%]"}, // a named %% is named
        {py, "%(a)*d", ""},          // a named directive takes no width argument
        {py, "%(x (y)s", ""},        // parentheses unbalanced
        {py, "%hhd %a %'d", ""},
        {py, "%1$s", ""},
        {PoFormatKind::none, "%s %d", ""},
    };
    for (const auto& t : cases)
        EXPECT_EQ(directives(t.kind, t.text), t.found) << t.text;
    EXPECT_EQ(directives(c, "%I d %Id", true), "[%I d][%Id]");
    EXPECT_EQ(directives(py, "%I d", true), "");
}

} // namespace
