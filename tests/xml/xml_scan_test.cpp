// The vector scans of the XML writers against their plain definitions:
// every byte value at every place of the blocks and of the rest after them.
#include "xml/xml_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool plain_ascii(unsigned char b) {
    return b >= 0x20 && b < 0x80 && b != '&' && b != '<' && b != '>' && b != '"';
}

TEST(XmlSkipPlainAscii, StopsAtTheFirstByteThatIsNoPlainAscii) {
    for (size_t length = 0; length <= 40; ++length) {
        std::string text(length, 'a');
        for (size_t i = 0; i < length; ++i) // plain bytes of every kind around the one tried
            text[i] = static_cast<char>("a Z~\x7F'!]"[i % 8]);
        for (size_t at = 0; at < length; ++at)
            for (int b = 0; b < 256; ++b) {
                std::string with = text;
                with[at] = static_cast<char>(b);
                if (at + 1 < length) with[length - 1] = '&'; // a later stop is not the first
                size_t want = plain_ascii(static_cast<unsigned char>(b))
                                  ? (at + 1 < length ? length - 1 : length)
                                  : at;
                const char* stop = xml_skip_plain_ascii(with.data(), with.data() + length);
                ASSERT_EQ(static_cast<size_t>(stop - with.data()), want)
                    << length << " " << at << " " << b;
            }
        EXPECT_EQ(xml_skip_plain_ascii(text.data(), text.data() + length), text.data() + length);
    }
}

} // namespace
