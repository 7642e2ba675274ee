// Keys of entries: readable for ordinary names, unique and reversible for
// any bytes, numbered when repeated; and the pairing of two resources by key.
#include "model/resource_keys.h"

#include "support/support.h"
#include "util/xmem.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using test::ResourceModel;

std::vector<std::string> keys_of(const TextResource* r) {
    ResourceKeys* keys = nullptr;
    res_keys_create(&keys, r);
    ByteBuffer* b = nullptr;
    bbuf_create(&b);
    std::vector<std::string> out;
    for (int32_t i = 0; i < keys->count; ++i) {
        b->length = 0;
        res_keys_format(keys, i, b);
        out.emplace_back(b->bytes ? b->bytes : "", static_cast<size_t>(b->length));
    }
    bbuf_destroy(&b);
    res_keys_destroy(&keys);
    return out;
}

// The tests' own reading of a key: group (or none), entry name, occurrence.
struct Parsed {
    bool loose;
    std::string group, entry;
    int occurrence;
    bool operator<(const Parsed& o) const {
        return std::tie(loose, group, entry, occurrence) <
               std::tie(o.loose, o.group, o.entry, o.occurrence);
    }
};

Parsed parse_key(const std::string& key) {
    Parsed p{true, "", "", 1};
    std::string* part = &p.entry;
    std::string name;
    for (size_t i = 0; i < key.size();) {
        auto c = static_cast<unsigned char>(key[i]);
        if (c == '\\') {
            EXPECT_EQ(key.substr(i + 1, 3), "u00") << key;
            name.push_back(static_cast<char>(std::stoi(key.substr(i + 4, 2), nullptr, 16)));
            i += 6;
        } else if (c == '/') {
            EXPECT_TRUE(p.loose) << "two separators in " << key;
            p.loose = false;
            p.group = name;
            name.clear();
            ++i;
        } else if (c == '#') {
            p.occurrence = std::stoi(key.substr(i + 1));
            // Only the key that would be empty names its first occurrence.
            EXPECT_TRUE(p.occurrence >= 2 || (p.occurrence == 1 && i == 0)) << key;
            break;
        } else if (c >= 0xC2 && c <= 0xC3) { // U+0080..U+00FF
            name.push_back(static_cast<char>((c & 0x1F) << 6 | (key[i + 1] & 0x3F)));
            i += 2;
        } else {
            EXPECT_LT(c, 0x80) << key;
            EXPECT_GE(c, 0x20) << key;
            name.push_back(static_cast<char>(c));
            ++i;
        }
    }
    *part = name;
    return p;
}

TEST(ResourceKeys, OrdinaryNamesStayReadableAndOddBytesAreEscaped) {
    ResourceModel model{
        "R",
        {{"title", u""}, {"", u""}, {"a/b#c\\d", u""}, {"title", u""}, {"title", u""}},
        {{"buttons", {{"ok", u""}, {"ok", u""}}},
         {"", {{"title", u""}}},
         {"\x01\x7F\x80\x9F\xA0\xE9\xFF \"", {{std::string("\0\n", 2), u""}}},
         {"buttons", {{"ok", u""}}}}};
    test::ResourceGuard r(test::build(model));
    EXPECT_EQ(keys_of(r.get()),
              (std::vector<std::string>{
                  "title", "#1", "a\\u002Fb\\u0023c\\u005Cd", "title#2", "title#3", "buttons/ok",
                  "buttons/ok#2", "/title",
                  "\\u0001\\u007F\\u0080\\u009F\xC2\xA0\xC3\xA9\xC3\xBF \"/\\u0000\\u000A",
                  "buttons/ok#3"}));
}

// Every key of generated resources (any bytes in names, repeats, empty
// names and groups) reads back as its entry's names and occurrence, so no
// two entries share one.
TEST(ResourceKeys, KeysAreUniqueAndReadBackAsTheirNames) {
    std::mt19937 rng(20261218);
    for (int n = 0; n < 300; ++n) {
        test::RandomOptions o;
        o.max_name = n % 3 == 0 ? 2 : 12; // short names repeat often
        ResourceModel model = test::random_resource(rng, o);
        test::ResourceGuard r(test::build(model));
        std::vector<std::string> keys = keys_of(r.get());
        std::map<std::pair<std::string, std::string>, int> seen; // (group or \xFF loose, name)
        std::set<Parsed> distinct;
        size_t i = 0;
        auto check = [&](bool loose, const std::string& group, const std::string& name) {
            ASSERT_LT(i, keys.size());
            int occurrence = ++seen[{loose ? std::string("\xFF", 1) + "loose" : "g" + group, name}];
            Parsed want{loose, loose ? "" : group, name, occurrence};
            Parsed got = parse_key(keys[i]);
            EXPECT_FALSE(want < got || got < want) << "key " << i << ": " << keys[i];
            distinct.insert(got);
            ++i;
        };
        for (const auto& e : model.entries)
            check(true, "", e.name);
        for (const auto& g : model.groups)
            for (const auto& e : g.entries)
                check(false, g.name, e.name);
        EXPECT_EQ(i, keys.size());
        EXPECT_EQ(distinct.size(), keys.size());
    }
}

TEST(ResourceKeys, PairingMatchesEqualKeysOnly) {
    ResourceModel a{"R",
                    {{"k", u""}, {"k", u""}, {"x", u""}},
                    {{"g", {{"k", u""}, {"k", u""}}}, {"", {{"k", u""}}}, {"h", {}}}};
    ResourceModel b{"R",
                    {{"x", u""}, {"k", u""}},
                    {{"", {{"k", u""}, {"k", u""}}}, {"g", {{"k", u""}}}, {"g", {{"k", u""}}}}};
    test::ResourceGuard ra(test::build(a)), rb(test::build(b));
    ResourceKeys *ka = nullptr, *kb = nullptr;
    res_keys_create(&ka, ra.get());
    res_keys_create(&kb, rb.get());
    int32_t* match = res_keys_pair(ka, kb);
    // a: k, k#2, x, g/k, g/k#2, /k   b: x, k, /k, /k#2, g/k, g/k#2
    EXPECT_EQ(std::vector<int32_t>(match, match + ka->count),
              (std::vector<int32_t>{1, -1, 0, 4, 5, 2}));
    xmem_free(match);
    ResourceKeys* none = nullptr;
    test::ResourceGuard empty(test::build({"R", {}, {{"g", {}}}}));
    res_keys_create(&none, empty.get());
    EXPECT_EQ(none->count, 0);
    EXPECT_EQ(res_keys_pair(none, ka), nullptr);
    match = res_keys_pair(ka, none);
    EXPECT_EQ(std::vector<int32_t>(match, match + ka->count), std::vector<int32_t>(6, -1));
    xmem_free(match);
    res_keys_destroy(&none);
    res_keys_destroy(&ka);
    res_keys_destroy(&kb);
}

// The index of names a key space keeps starts small and grows, doubling
// while most names repeat (the loose list: each new name followed by two
// seen before), at once to the whole space while most are new (the group:
// all names, then all again): names seen before each growth are still
// found after it, so their repeats are numbered.
TEST(ResourceKeys, RepeatsAreNumberedAcrossManyDistinctNames) {
    constexpr int names = 40000;
    auto name = [](int i) { return "n" + std::to_string(i); };
    ResourceModel model{"R", {}, {{"g", {}}}};
    for (int i = 0; i < names; ++i)
        for (int seen : {i, i / 2, i / 4})
            model.entries.push_back({name(seen), u""});
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < names; ++i)
            model.groups[0].entries.push_back({name(i), u""});
    std::vector<std::string> expected;
    std::map<std::string, int> loose, grouped;
    for (const auto& e : model.entries) {
        int n = ++loose[e.name];
        expected.push_back(e.name + (n > 1 ? "#" + std::to_string(n) : ""));
    }
    for (const auto& e : model.groups[0].entries) {
        int n = ++grouped[e.name];
        expected.push_back("g/" + e.name + (n > 1 ? "#" + std::to_string(n) : ""));
    }
    test::ResourceGuard r(test::build(model));
    EXPECT_EQ(keys_of(r.get()), expected);
}

// A large resource of one repeated name pairs in linear time: every key
// holds the same names and differs only in its number.
TEST(ResourceKeys, ManyRepeatsOfOneNamePairQuickly) {
    ResourceModel model{"R", {}, {{"g", {}}}};
    for (int i = 0; i < 200000; ++i)
        model.groups[0].entries.push_back({i % 2 ? "same" : "k" + std::to_string(i), u""});
    test::ResourceGuard r(test::build(model));
    ResourceKeys* keys = nullptr;
    res_keys_create(&keys, r.get());
    EXPECT_EQ(keys->keys[199999].occurrence, 100000);
    int32_t* match = res_keys_pair(keys, keys);
    for (int32_t i = 0; i < keys->count; ++i)
        ASSERT_EQ(match[i], i);
    xmem_free(match);
    res_keys_destroy(&keys);
}

} // namespace
