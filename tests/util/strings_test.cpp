// Counted strings and spans: the conversions between the two string kinds,
// counts of 0 or less, and spans that may be empty or null.
#include "util/strings.h"

#include "util/xmem.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Checks counted narrow and wide strings, and spans over units that the test itself owns. The
// deleters pass an object to its destroy function through unique_ptr, so an ASSERT that leaves a
// test early still releases it. chars_of and units_of first check the terminator at chars[length],
// then give a standard string, so one comparison covers length and content. The last test works on
// raw pointers instead, because strings made in an area must not be destroyed one by one.
struct NarrowFree {
    // The destroy function takes the address of a pointer. Here that is the parameter, a copy, so
    // a write to it does not reach the unique_ptr.
    void operator()(NarrowString* s) const { nstr_destroy(&s); }
};
struct WideFree {
    void operator()(WideString* s) const { wstr_destroy(&s); }
};
struct SpanFree {
    void operator()(WideSpan* s) const { span_destroy(&s); }
};
using Narrow = std::unique_ptr<NarrowString, NarrowFree>;
using Wide = std::unique_ptr<WideString, WideFree>;
using Span = std::unique_ptr<WideSpan, SpanFree>;

// The characters of a string with a buffer, after checking its terminator.
std::string chars_of(const NarrowString* s) {
    // ASSERT cannot be used in a function that returns a value, so the check records the failure
    // and the next line leaves before the null pointer is read.
    EXPECT_NE(s->chars, nullptr);
    if (!s->chars) return {};
    EXPECT_EQ(s->chars[s->length], 0) << "no terminator after " << s->length << " bytes";
    // The counted constructor keeps 0 bytes inside the text. Building from the pointer alone would
    // stop at the first one.
    return std::string(s->chars, static_cast<size_t>(s->length));
}

std::u16string units_of(const WideString* s) {
    EXPECT_NE(s->chars, nullptr);
    if (!s->chars) return {};
    EXPECT_EQ(s->chars[s->length], 0) << "no terminator after " << s->length << " units";
    return std::u16string(s->chars, static_cast<size_t>(s->length));
}

// The span takes the two pointers as they are. The units stay the caller's and must outlive the
// reads through the span.
Span span_of(const char16_t* begin, const char16_t* end) {
    WideSpan* s = nullptr;
    span_create(&s);
    s->begin = begin;
    s->end = end;
    return Span(s);
}

TEST(StringConversion, UnitKeepsOnlyItsLowByte) {
    // Every unit value 0..255 with and without a high byte, then the named ones.
    std::u16string units;
    std::string expected;
    for (int b = 0; b < 256; ++b) {
        units.push_back(static_cast<char16_t>(b));
        // 0xA500 | b has b as its low byte, so both units of a pair must narrow to the same byte:
        // 0x0041 and 0xA541 both give 0x41. That makes 512 bytes, and the three units added after
        // the loop bring the total to 515.
        units.push_back(static_cast<char16_t>(0xA500 | b));
        expected.append(2, static_cast<char>(b));
    }
    units += u"\x0041\x20AC\x0100";
    // The count of 3 is needed because the last byte is 0. Without it the expected text would end
    // after 0xAC.
    expected += std::string("\x41\xAC\x00", 3);

    Wide wide(wstr_from_units(units.data(), static_cast<int32_t>(units.size())));
    Narrow narrow(nstr_from_wide(wide.get()));
    ASSERT_EQ(narrow->length, 515); // the 0 byte from 0x0100 counts
    EXPECT_EQ(chars_of(narrow.get()), expected);
}

TEST(StringConversion, CountsOfZeroOrLessKeepTheirLengthWithoutBuffer) {
    // INT32_MIN is in the list because it has no positive counterpart in 32 bits, so code that
    // negates a count would overflow on it.
    for (int32_t count : {0, -1, -2, INT32_MIN}) {
        SCOPED_TRACE(count);
        Narrow narrow(nstr_from_bytes("abc", count));
        Wide wide(wstr_from_units(u"abc", count));
        EXPECT_EQ(narrow->chars, nullptr);
        EXPECT_EQ(wide->chars, nullptr);

        // The source has a length but no units. The conversion must take over the length, even a
        // negative one, without reading through the null pointer.
        Narrow narrowed(nstr_from_wide(wide.get()));
        EXPECT_EQ(narrowed->length, count);
        EXPECT_EQ(narrowed->chars, nullptr);
    }
}

TEST(NarrowFromCstr, CopiesUpToTheFirstZeroByte) {
    Narrow empty(nstr_from_cstr(""));
    EXPECT_EQ(empty->chars, nullptr);
    EXPECT_EQ(empty->length, 0);

    Narrow abc(nstr_from_cstr("abc"));
    EXPECT_EQ(abc->length, 3);
    EXPECT_EQ(chars_of(abc.get()), "abc");

    // The 0 at index 2 must end the copy, so "cd" stays out although the array goes on.
    const char inner[] = {'a', 'b', 0, 'c', 'd', 0};
    Narrow cut(nstr_from_cstr(inner));
    EXPECT_EQ(cut->length, 2);
    EXPECT_EQ(chars_of(cut.get()), "ab");
}

TEST(Span, EmptySpansCopyToATerminatorAndCompareEqual) {
    const char16_t buffer[] = u"xyz";
    const char16_t* odd_end = reinterpret_cast<const char16_t*>(
        reinterpret_cast<const char*>(buffer) + 1); // half a unit: not counted
    Span empties[] = {span_of(nullptr, nullptr), span_of(buffer, buffer),
                      span_of(buffer + 2, buffer + 2), span_of(buffer, odd_end),
                      span_of(buffer + 2, buffer)}; // end before begin covers nothing
    for (const Span& a : empties) {
        EXPECT_EQ(span_length(a.get()), 0);
        Wide copy(wstr_from_span(a.get()));
        // Unlike a string made from a count of 0, the copy of an empty span has a buffer, and its
        // one unit is the terminator.
        ASSERT_NE(copy->chars, nullptr);
        EXPECT_EQ(copy->length, 0);
        EXPECT_EQ(copy->chars[0], 0);
        for (const Span& b : empties)
            EXPECT_EQ(span_equals(a.get(), b.get()), 1);
    }

    // Three bytes make one whole unit and a half, and the half is dropped, so the length is 1.
    Span one(span_of(buffer,
                     reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(buffer) + 3)));
    EXPECT_EQ(span_length(one.get()), 1);
    Wide copy(wstr_from_span(one.get()));
    EXPECT_EQ(units_of(copy.get()), u"x");
    EXPECT_EQ(span_equals(one.get(), empties[0].get()), 0);
}

TEST(Span, ComparesExactly) {
    char16_t group[] = u"group"; // a buffer of our own: destroying spans must leave it
    Span span(span_of(group, group + 5));
    EXPECT_EQ(span->begin, group);
    EXPECT_EQ(span->end, group + 5);
    EXPECT_EQ(span_length(span.get()), 5);

    // other + 1 points at "group" in different storage, so equality has to come from the units and
    // not from the addresses.
    const char16_t other[] = u"agroup";
    struct Case {
        const char16_t* text;
        int equal;
    } cases[] = {{u"Group", 0}, {u"groups", 0}, {u"grou", 0},
                 {u"groUp", 0}, {u"", 0},       {other + 1, 1}};
    for (const Case& c : cases) {
        Span against(span_of(c.text, c.text + std::u16string_view(c.text).size()));
        EXPECT_EQ(span_equals(span.get(), against.get()), c.equal) << span_length(against.get());
        // The swapped order catches a comparison that goes by the length of one side: "grou" and
        // "groups" each share a prefix with "group".
        EXPECT_EQ(span_equals(against.get(), span.get()), c.equal);
    }

    // A 0 unit inside a span is compared like any other unit.
    const char16_t zeros_a[] = {u'a', 0, u'b'};
    const char16_t zeros_b[] = {u'a', 0, u'c'};
    EXPECT_EQ(span_equals(span_of(zeros_a, zeros_a + 3).get(), span_of(zeros_b, zeros_b + 3).get()),
              0);

    Span target = span_of(nullptr, nullptr);
    // The copy is of the two pointers. Both spans then refer to group, which must still be intact
    // after both are destroyed.
    span_copy(span.get(), target.get());
    EXPECT_EQ(target->begin, group);
    EXPECT_EQ(target->end, group + 5);
    span.reset();
    target.reset();
    EXPECT_EQ(std::u16string(group), u"group");
}

TEST(Span, CopyHoldsZeroUnitsAndItsOwnTerminator) {
    const char16_t units[] = {u'a', 0, 0xD800, u'b', u'c'};
    // The span leaves out the last unit, so 'c' stands right behind it. A copy that relied on the
    // source for its terminator would fail the check in units_of.
    Span span = span_of(units, units + 4);
    Wide copy(wstr_from_span(span.get()));
    EXPECT_EQ(copy->length, 4);
    EXPECT_EQ(units_of(copy.get()), std::u16string(units, 4));
}

// Strings carved from an area keep every rule of heap strings: lengths of
// 0 or less without a buffer (an empty span's copy with its terminator),
// the rest terminated, the shortest held in the record itself; with no
// area they are heap strings, released alone.
TEST(AreaStrings, KeepTheRulesOfHeapStrings) {
    XmemArea* area = nullptr;
    xmem_area_create(&area);
    const std::u16string units = u"\u00e9abcdef\xD800";
    for (XmemArea* in : {area, static_cast<XmemArea*>(nullptr)}) {
        for (int32_t length : {INT32_MIN, -1, 0, 1, 2, 3, 4, 7}) {
            SCOPED_TRACE(std::to_string(length) + (in ? " in the area" : " on the heap"));
            NarrowString* narrow = nstr_new_in(in, length);
            WideString* wide = wstr_from_units_in(in, units.data(), length);
            EXPECT_EQ(narrow->length, length);
            EXPECT_EQ(wide->length, length);
            if (length <= 0) {
                EXPECT_EQ(narrow->chars, nullptr);
                EXPECT_EQ(wide->chars, nullptr);
            } else {
                // This fills exactly length bytes, so the terminator that chars_of looks for must
                // have been set by nstr_new_in.
                std::memset(narrow->chars, 'n', static_cast<size_t>(length));
                EXPECT_EQ(chars_of(narrow), std::string(static_cast<size_t>(length), 'n'));
                EXPECT_EQ(units_of(wide), units.substr(0, static_cast<size_t>(length)));
                // The comparison holds in both directions: in the area, up to 3 bytes must sit in
                // the record, and longer or heap strings must not. Three bytes with their
                // terminator take 4 bytes, as does one wide unit with its own.
                EXPECT_EQ(in && length <= 3, narrow->chars == narrow->inline_chars);
                EXPECT_EQ(in && length == 1, wide->chars == wide->inline_units);
            }
            // A negative length would put the end before the array, so it becomes an empty span.
            WideSpan span{units.data(), units.data() + (length > 0 ? length : 0)};
            WideString* copy = wstr_from_span_in(in, &span);
            EXPECT_EQ(units_of(copy), units.substr(0, static_cast<size_t>(span_length(&span))));
            if (!in) {
                nstr_destroy(&narrow);
                wstr_destroy(&wide);
                wstr_destroy(&copy);
            }
        }
    }
    xmem_area_destroy(&area); // the area's strings go with it
}

} // namespace
