// Placeholders a translation must keep: which forms count, and that order
// does not matter while number does.
#include "model/placeholders.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool same(const std::u16string& a, const std::u16string& b) {
    return text_same_placeholders(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                  static_cast<int32_t>(b.size()));
}

TEST(Placeholders, KeptReorderedOrLostOrAdded) {
    struct Case {
        std::u16string source, translation;
        bool same;
    };
    const Case cases[] = {
        {u"plain", u"schlicht", true},
        {u"", u"", true},
        {u"%s files", u"%s Dateien", true},
        {u"%s files", u"Dateien", false},
        {u"files", u"%d Dateien", false},
        {u"%s of %d", u"%d von %s", true},
        {u"%1$s of %2$s", u"%2$s von %1$s", true},
        {u"%1$s of %2$s", u"%2$s von %2$s", false},
        {u"%5.2f%%", u"%5.2f %%", true},
        {u"%5.2f%%", u"%5.2f %", false},
        {u"100 % sure", u"100 % sicher", true}, // "% s" is a printf form: both have it
        {u"%ld items", u"%d items", false},
        {u"%-*s|", u"%-*s|", true},
        {u"50%", u"50 Prozent", true}, // a lone % at the end is no form
        {u"{0} and {name}", u"{name} und {0}", true},
        {u"{0} and {name}", u"{0} und {Name}", false},
        {u"{} and { x }", u"und", true}, // no name between the braces: no placeholder
        {u"<b>bold</b>", u"<b>fett</b>", true},
        {u"<b>bold</b>", u"<b>fett", false},
        {u"<a href=\"x\">link</a>", u"<a href=\"y\" title=\"t\">Link</a>", true},
        {u"line<br/>break", u"Zeile<br />Umbruch", true},
        {u"line<br/>break", u"Zeile<br>Umbruch", false},
        {u"a < b > c", u"a < b > c!", true}, // "< b >" is no tag
        {u"x<1 and y>2", u"x<1 und y>2", true},
        {u"<i>%s</i> {n}", u"{n} <i>%s</i>", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(same(c.source, c.translation), c.same)
            << std::string(c.source.begin(), c.source.end()) << " / "
            << std::string(c.translation.begin(), c.translation.end());
}

// A placeholder is found at every place of a text, among non-ASCII units.
TEST(Placeholders, FoundWhereverTheyStand) {
    for (const char16_t* form : {u"%s", u"{n}", u"<b>"}) {
        for (size_t at = 0; at < 12; ++at) {
            std::u16string text(14, u'\u0416');
            text.insert(at, form);
            EXPECT_FALSE(same(text, std::u16string(14, u'\u0416'))) << at;
            EXPECT_TRUE(same(text, std::u16string(form) + std::u16string(14, u'x'))) << at;
        }
    }
}

} // namespace
