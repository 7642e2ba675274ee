// The resource model: appends keep order as the arrays grow, destroy
// releases partly built trees (unset names, null slots, counts beside a null
// array) without leaking or touching what is not there, on the heap and in
// a resource's area alike.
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

TEST(Resource, AppendsKeepOrderAsTheArraysGrow) {
    for (int n : {1, 3, 4, 5, 7, 100}) {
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

// An array made to size by a reader (capacity 0, or its count) is full:
// the next append moves it to a larger one and keeps what it held.
TEST(Resource, AppendAfterAnArrayMadeToSize) {
    for (int32_t capacity : {0, 2}) {
        SCOPED_TRACE(capacity);
        TextResource* r = nullptr;
        res_create(&r);
        test::ResourceGuard guard(r);
        r->entries = static_cast<TransEntry**>(xmem_alloc(2 * sizeof(TransEntry*)));
        r->entries[0] = new_entry("a", u"1");
        r->entries[1] = new_entry("b", u"2");
        r->entry_count = 2;
        r->entry_capacity = capacity;
        res_add_entry(r, new_entry("c", u"3"));
        EXPECT_EQ(test::describe(r),
                  (test::ResourceModel{"", {{"a", u"1"}, {"b", u"2"}, {"c", u"3"}}, {}}));
    }
}

// A resource with an area builds as one on the heap does and describes the
// same; its records come from res_new_*, the empty name is shared, texts of
// one unit and names of up to 3 bytes are held in their records.
TEST(Resource, AreaResourceHoldsWhatItIsGiven) {
    TextResource* heap = nullptr;
    TextResource* area = nullptr;
    res_create(&heap);
    res_create_in_area(&area);
    test::ResourceGuard heap_guard(heap), area_guard(area);
    const std::vector<std::pair<std::string, std::u16string>> entries = {
        {"", u""}, {"", u"x"}, {"abc", u"xy"}, {"abcd", u"a longer text"}, {"", u"\0"}};
    for (TextResource* r : {heap, area}) {
        r->name = nstr_from_cstr("R");
        TransGroup* g = res_new_group(r);
        g->name = res_new_name(r, 1);
        g->name->chars[0] = 'g';
        res_add_group(r, g);
        res_add_group(r, res_new_group(r)); // no name: destroyed all the same
        r->groups[1]->name = res_new_name(r, -4);
        for (int copy = 0; copy < 300; ++copy)
            for (const auto& [name, text] : entries) {
                TransEntry* e = res_new_entry(r);
                e->name = res_new_name(r, static_cast<int32_t>(name.size()));
                if (!name.empty()) std::memcpy(e->name->chars, name.data(), name.size());
                e->text = res_new_text(r, static_cast<int32_t>(text.size()));
                if (!text.empty()) std::memcpy(e->text->chars, text.data(), 2 * text.size());
                if (copy % 2)
                    group_add_entry(g, e);
                else
                    res_add_entry(r, e);
            }
    }
    EXPECT_EQ(test::describe(area), test::describe(heap));
    EXPECT_EQ(area->groups[1]->name->length, -4);
    EXPECT_EQ(area->entries[0]->name, area->entries[1]->name); // the one empty name
    EXPECT_NE(heap->entries[0]->name, heap->entries[1]->name);
    const TransEntry* small = area->entries[1];
    EXPECT_EQ(small->text->chars, small->text->inline_units);
    EXPECT_EQ(area->entries[2]->name->chars, area->entries[2]->name->inline_chars);
    EXPECT_EQ(area->entries[3]->text->chars[13], 0);
}

// c replaces texts: a copy of the units, the old text released on the heap
// (ASan would report a leak) or left to the area.
TEST(Resource, SetTextReplacesInBothKinds) {
    for (bool in_area : {false, true}) {
        SCOPED_TRACE(in_area);
        TextResource* r = nullptr;
        if (in_area)
            res_create_in_area(&r);
        else
            res_create(&r);
        test::ResourceGuard guard(r);
        TransEntry* e = res_new_entry(r);
        e->name = res_new_name(r, 0);
        e->text = res_new_text(r, 2);
        res_add_entry(r, e);
        std::u16string longer = u"a text longer than before";
        res_set_text(r, e, longer.data(), static_cast<int32_t>(longer.size()));
        res_set_text(r, e, u"z", 1);
        res_set_text(r, e, nullptr, 0);
        EXPECT_EQ(e->text->length, 0);
        res_set_text(r, e, longer.data(), 3);
        EXPECT_EQ(test::describe(r), (test::ResourceModel{"", {{"", u"a t"}}, {}}));
    }
}

// What the locale reader leaves when a file stops short, in an area: a
// group whose array is part filled, and one with no name yet.
TEST(Resource, AreaResourceDestroyReleasesPartlyBuiltTrees) {
    TextResource* r = nullptr;
    res_create_in_area(&r);
    r->groups = static_cast<TransGroup**>(xmem_alloc(3 * sizeof(TransGroup*)));
    std::memset(r->groups, 0, 3 * sizeof(TransGroup*));
    r->group_count = 3;
    r->groups[0] = res_new_group(r);
    r->groups[0]->entries = static_cast<TransEntry**>(xmem_alloc(2 * sizeof(TransEntry*)));
    r->groups[0]->entries[0] = res_new_entry(r);
    r->groups[0]->entries[1] = nullptr;
    r->groups[0]->entry_count = 2;
    r->groups[1] = res_new_group(r);
    r->groups[1]->entry_count = -1;
    res_destroy(&r); // ASan reports anything left behind or released twice
    EXPECT_EQ(r, nullptr);
}

} // namespace
