// The resource model: appends keep order and grow by one slot, and destroy
// releases partly built trees (unset names, null slots, counts beside a null
// array) without leaking or touching what is not there.
#include "model/resource.h"

#include "support/support.h"
#include "util/xmem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace {

TransEntry* new_entry(const char* name, const char16_t* text) {
    TransEntry* e = nullptr;
    entry_create(&e);
    e->name = nstr_from_cstr(name);
    WideSpan span{text, text + std::u16string_view(text).size()};
    e->text = wstr_from_span(&span);
    return e;
}

TransGroup* new_group(const char* name) {
    TransGroup* g = nullptr;
    group_create(&g);
    g->name = nstr_from_cstr(name);
    return g;
}

TEST(Resource, CreatedEmptyAndDestroyedAtOnce) {
    TextResource* r = nullptr;
    TransGroup* g = nullptr;
    TransEntry* e = nullptr;
    res_create(&r);
    group_create(&g);
    entry_create(&e);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->name, nullptr);
    EXPECT_EQ(r->entries, nullptr);
    EXPECT_EQ(r->entry_count, 0);
    EXPECT_EQ(r->groups, nullptr);
    EXPECT_EQ(r->group_count, 0);
    EXPECT_EQ(g->name, nullptr);
    EXPECT_EQ(g->entries, nullptr);
    EXPECT_EQ(g->entry_count, 0);
    EXPECT_EQ(e->name, nullptr);
    EXPECT_EQ(e->text, nullptr);
    res_destroy(&r);
    group_destroy(&g);
    entry_destroy(&e);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(e, nullptr);
    res_destroy(&r); // destroying null is harmless
    group_destroy(&g);
    entry_destroy(&e);
}

TEST(Resource, AppendsKeepOrderWithOneSlotPerElement) {
    for (int n : {1, 3}) {
        SCOPED_TRACE(n);
        TextResource* r = nullptr;
        res_create(&r);
        test::ResourceGuard guard(r);
        TransGroup* target = new_group("g");
        res_add_group(r, target);
        std::vector<TransEntry*> loose, grouped;
        std::vector<TransGroup*> groups{target};
        for (int i = 0; i < n; ++i) {
            loose.push_back(new_entry("l", u"x"));
            res_add_entry(r, loose.back());
            grouped.push_back(new_entry("g", u"y"));
            group_add_entry(target, grouped.back());
            groups.push_back(new_group("h"));
            res_add_group(r, groups.back());
        }
        ASSERT_EQ(r->entry_count, n);
        ASSERT_EQ(target->entry_count, n);
        ASSERT_EQ(r->group_count, n + 1);
        EXPECT_EQ(std::vector<TransEntry*>(r->entries, r->entries + n), loose);
        EXPECT_EQ(std::vector<TransEntry*>(target->entries, target->entries + n), grouped);
        EXPECT_EQ(std::vector<TransGroup*>(r->groups, r->groups + n + 1), groups);
    }
}

TEST(Resource, GroupAppendedEmptyIsSeenWithEntriesAddedLater) {
    TextResource* r = nullptr;
    res_create(&r);
    test::ResourceGuard guard(r);
    r->name = nstr_from_cstr("menu");
    res_add_entry(r, new_entry("loose", u"one"));
    TransGroup* first = new_group("first");
    TransGroup* second = new_group("");
    res_add_group(r, first);
    res_add_group(r, second);
    group_add_entry(second, new_entry("b", u"two"));
    group_add_entry(first, new_entry("a", u"three"));
    group_add_entry(second, new_entry("c", u""));

    test::ResourceModel expected{"menu",
                                 {{"loose", u"one"}},
                                 {{"first", {{"a", u"three"}}}, {"", {{"b", u"two"}, {"c", u""}}}}};
    EXPECT_EQ(test::describe(r), expected);
}

TEST(Resource, DestroyReleasesPartlyBuiltTrees) {
    // What a reader that stopped early leaves: a resource without a name,
    // arrays of the final size with slots still null, an entry without text,
    // and counts read from the file beside a null array.
    TextResource* r = nullptr;
    res_create(&r);
    r->entries = static_cast<TransEntry**>(xmem_alloc(3 * sizeof(TransEntry*)));
    std::memset(r->entries, 0, 3 * sizeof(TransEntry*));
    r->entry_count = 3;
    r->entries[0] = new_entry("a", u"b");
    entry_create(&r->entries[1]);
    r->entries[1]->name = nstr_from_cstr("no text");

    r->groups = static_cast<TransGroup**>(xmem_alloc(3 * sizeof(TransGroup*)));
    std::memset(r->groups, 0, 3 * sizeof(TransGroup*));
    r->group_count = 3;
    group_create(&r->groups[0]); // no name, count -1 beside a null array
    r->groups[0]->entry_count = -1;
    r->groups[1] = new_group("half");
    r->groups[1]->entries = static_cast<TransEntry**>(xmem_alloc(2 * sizeof(TransEntry*)));
    r->groups[1]->entries[0] = new_entry("c", u"d");
    r->groups[1]->entries[1] = nullptr;
    r->groups[1]->entry_count = 2;

    res_destroy(&r); // ASan reports anything left behind or released twice
    EXPECT_EQ(r, nullptr);

    res_create(&r);
    r->entry_count = -1;
    r->group_count = INT32_MIN;
    EXPECT_EQ(test::describe(r), test::ResourceModel{});
    res_destroy(&r);
    EXPECT_EQ(r, nullptr);
}

TEST(Resource, FirstAppendGoesByTheNullArrayNotTheCount) {
    TextResource* r = nullptr;
    res_create(&r);
    test::ResourceGuard guard(r);
    r->entry_count = -1;
    r->group_count = 5;
    TransGroup* g = new_group("g");
    g->entry_count = -3;
    res_add_entry(r, new_entry("a", u"1"));
    res_add_group(r, g);
    group_add_entry(g, new_entry("b", u"2"));
    EXPECT_EQ(r->entry_count, 1);
    EXPECT_EQ(r->group_count, 1);
    EXPECT_EQ(g->entry_count, 1);
    EXPECT_EQ(test::describe(r), (test::ResourceModel{"", {{"a", u"1"}}, {{"g", {{"b", u"2"}}}}}));
}

} // namespace
