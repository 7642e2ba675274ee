// gen_catalog.cpp - writes a made-up but lifelike locale catalog for the
// benchmark: English source strings as entry names, texts mixing Latin,
// Cyrillic and CJK, about a thousand entries per group. A seed fixes the file.
//
//     gen_catalog <entries> <out.bin> [seed]
//     gen_catalog --one <backslash|tab> <count> <out.bin>
//
// The second form writes one entry whose text is count backslashes or tabs:
// what a PO writes as that many escapes on one line.
#include "locbin/locale_bin.h"
#include "model/resource.h"
#include "util/bfile.h"
#include "util/strings.h"
#include "util/xmem.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

namespace {

// splitmix64: small, fast, and the same sequence on every platform, which
// the library's distributions do not promise.
struct GenRandom {
    uint64_t state;
};

uint64_t gen_next(GenRandom* r) {
    r->state += 0x9E3779B97F4A7C15u;
    uint64_t z = r->state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// A number in [0, n); n is small, so the modulo bias does not matter here.
int32_t gen_below(GenRandom* r, int32_t n) {
    return static_cast<int32_t>(gen_next(r) % static_cast<uint64_t>(n));
}

// A number in [low, high].
int32_t gen_between(GenRandom* r, int32_t low, int32_t high) {
    return low + gen_below(r, high - low + 1);
}

// True in percent out of 100 draws.
bool gen_chance(GenRandom* r, int32_t percent) {
    return gen_below(r, 100) < percent;
}

template <typename T, size_t N> const T& gen_pick(GenRandom* r, const std::array<T, N>& list) {
    return list[static_cast<size_t>(gen_below(r, static_cast<int32_t>(N)))];
}

// Words of the English source strings that name the entries.
constexpr std::array<std::string_view, 96> name_words = {
    "press",    "to",        "continue",   "save",   "game",     "load",   "the",      "inventory",
    "is",       "full",      "you",        "have",   "found",    "a",      "new",      "item",
    "quest",    "completed", "not",        "enough", "gold",     "level",  "up",       "select",
    "your",     "character", "options",    "sound",  "music",    "volume", "graphics", "quality",
    "back",     "main",      "menu",       "exit",   "are",      "sure",   "want",     "quit",
    "progress", "will",      "be",         "lost",   "health",   "mana",   "stamina",  "attack",
    "defend",   "skill",     "learned",    "weapon", "armor",    "shield", "potion",   "of",
    "healing",  "map",       "journal",    "north",  "gate",     "opened", "closed",   "locked",
    "key",      "required",  "talk",       "with",   "merchant", "buy",    "sell",     "price",
    "reward",   "received",  "experience", "points", "chapter",  "begins", "ends",     "night",
    "falls",    "on",        "village",    "castle", "dungeon",  "boss",   "defeated", "party",
    "member",   "joined",    "left",       "for",    "in",       "and",    "this",     "cannot",
};

// Words of the quoted item names some source strings carry.
constexpr std::array<std::string_view, 12> quoted_words = {
    "Iron Sword", "Old Key",    "Red Potion",  "Moonstone", "Elder Staff", "Map",
    "Black Gate", "Wolf Cloak", "Silver Ring", "Ash Bow",   "Tome",        "Lantern",
};

constexpr std::array<std::string_view, 6> placeholders = {"%s", "%d", "%s", "%1$s", "%i", "%s"};

// Words of the translated texts, one list per script.
constexpr std::array<std::u16string_view, 40> latin_words = {
    u"appuyez",    u"sur",         u"pour",      u"continuer",    u"sauvegarder", u"partie",
    u"niveau",     u"équipement",  u"château",   u"forêt",        u"épée",        u"bouclier",
    u"drücken",    u"Sie",         u"um",        u"fortzufahren", u"Größe",       u"über",
    u"Spielstand", u"gespeichert", u"Schlüssel", u"Trank",        u"Heilung",     u"Truhe",
    u"zaklęcie",   u"złoto",       u"poziom",    u"przedmiot",    u"misja",       u"ukończona",
    u"el",         u"jugador",     u"ha",        u"encontrado",   u"un",          u"objeto",
    u"nuevo",      u"año",         u"señor",     u"açúcar",
};

constexpr std::array<std::u16string_view, 40> cyrillic_words = {
    u"нажмите",   u"чтобы",     u"продолжить",   u"сохранить", u"игра",    u"загрузить",
    u"инвентарь", u"полон",     u"вы",           u"нашли",     u"новый",   u"предмет",
    u"задание",   u"выполнено", u"недостаточно", u"золота",    u"уровень", u"повышен",
    u"выберите",  u"персонажа", u"настройки",    u"звук",      u"музыка",  u"громкость",
    u"назад",     u"главное",   u"меню",         u"выход",     u"вы",      u"уверены",
    u"прогресс",  u"будет",     u"потерян",      u"здоровье",  u"мана",    u"атака",
    u"щит",       u"зелье",     u"ключ",         u"ворота",
};

// CJK text has no spaces; these chunks are glued together.
constexpr std::array<std::u16string_view, 40> cjk_words = {
    u"按",         u"继续",     u"保存",   u"游戏",       u"加载",     u"物品栏",   u"已满",
    u"你",         u"发现了",   u"新物品", u"任务",       u"完成",     u"金币",     u"不足",
    u"等级",       u"提升",     u"选择",   u"角色",       u"设置",     u"声音",     u"音乐",
    u"音量",       u"返回",     u"主菜单", u"退出",       u"確定",     u"進行状況", u"が",
    u"失われます", u"アイテム", u"を",     u"手に入れた", u"クエスト", u"の",       u"セーブ",
    u"しますか",   u"、",       u"。",     u"！",         u"？",
};

// The few marked-up or symbol-bearing pieces that need references in XML.
constexpr std::array<std::u16string_view, 8> markup_pieces = {
    u" & ", u"<b>", u"</b>", u" < ", u"R&D", u"<color=red>", u" > ", u"&",
};

enum class TextScript { latin, cyrillic, cjk };

// Entry names: mostly short, some long, 10 to 60 bytes.
int32_t gen_name_length(GenRandom* r) {
    int32_t roll = gen_below(r, 100);
    if (roll < 75) return gen_between(r, 10, 20);
    if (roll < 95) return gen_between(r, 21, 40);
    return gen_between(r, 41, 60);
}

// Text lengths: labels, sentences and the odd paragraph, 10 to 200 units.
int32_t gen_text_length(GenRandom* r) {
    int32_t roll = gen_below(r, 100);
    if (roll < 70) return gen_between(r, 10, 24);
    if (roll < 94) return gen_between(r, 25, 80);
    return gen_between(r, 81, 200);
}

// One word of a sentence-style name: mostly plain, now and then a
// placeholder, a quoted item name or an apostrophe.
std::string gen_name_word(GenRandom* r) {
    int32_t roll = gen_below(r, 100);
    if (roll < 8) return std::string(gen_pick(r, placeholders));
    if (roll < 11) {
        std::string quoted(1, '"');
        quoted += gen_pick(r, quoted_words);
        quoted += '"';
        return quoted;
    }
    if (roll < 13) return "can't";
    return std::string(gen_pick(r, name_words));
}

// An identifier-style key ("menu_sound_volume") or an English sentence.
// Words are added while they fit the drawn length, and always up to 10 bytes.
std::string gen_name(GenRandom* r) {
    auto target = static_cast<size_t>(gen_name_length(r));
    bool key = gen_chance(r, 20);
    char glue = key ? (gen_chance(r, 50) ? '_' : '.') : ' ';
    std::string name;
    for (;;) {
        std::string word = key ? std::string(gen_pick(r, name_words)) : gen_name_word(r);
        size_t grown = name.empty() ? word.size() : name.size() + 1 + word.size();
        if (name.size() >= 10 && grown > target) break;
        if (!name.empty()) name += glue;
        name += word;
        if (name.size() >= target) break;
    }
    if (!key) {
        if (name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
        if (gen_chance(r, 30)) name += gen_chance(r, 50) ? '.' : '?';
    }
    if (name.size() > 60) name.resize(60);
    return name;
}

// A text of exactly the drawn length in one script, with placeholders,
// numbers and now and then markup, an ampersand or a line break (LF).
std::u16string gen_text(GenRandom* r) {
    auto target = static_cast<size_t>(gen_text_length(r));
    int32_t roll = gen_below(r, 100);
    TextScript script = roll < 40   ? TextScript::latin
                        : roll < 70 ? TextScript::cyrillic
                                    : TextScript::cjk;
    bool markup = gen_chance(r, 5); // one piece with '&' or '<', early on
    std::u16string text;
    while (text.size() < target) {
        if (!text.empty() && script != TextScript::cjk) text += u' ';
        int32_t piece = gen_below(r, 100);
        if (markup && !text.empty()) {
            text += gen_pick(r, markup_pieces);
            markup = false;
        } else if (piece < 4) {
            text += u"%s";
        } else if (piece < 6) {
            text += static_cast<char16_t>(u'0' + gen_below(r, 10));
            text += static_cast<char16_t>(u'0' + gen_below(r, 10));
        } else if (piece < 7 && gen_chance(r, 25)) {
            text += u'\n';
        } else {
            switch (script) {
            case TextScript::latin:
                text += gen_pick(r, latin_words);
                break;
            case TextScript::cyrillic:
                text += gen_pick(r, cyrillic_words);
                break;
            case TextScript::cjk:
                text += gen_pick(r, cjk_words);
                break;
            }
        }
    }
    text.resize(target);
    return text;
}

// A new entry whose name is not yet in used (a repeat gets a number).
TransEntry* gen_entry(GenRandom* r, std::unordered_set<std::string>* used) {
    std::string name = gen_name(r);
    for (int32_t n = 2; used->count(name) != 0; ++n) {
        std::string suffix(1, ' ');
        suffix += std::to_string(n);
        std::string base =
            name.size() + suffix.size() > 60 ? name.substr(0, 60 - suffix.size()) : name;
        if (used->count(base + suffix) == 0) name = base + suffix;
    }
    used->insert(name);
    std::u16string text = gen_text(r);
    TransEntry* entry = nullptr;
    entry_create(&entry);
    entry->name = nstr_from_bytes(name.data(), static_cast<int32_t>(name.size()));
    entry->text = wstr_from_units(text.data(), static_cast<int32_t>(text.size()));
    return entry;
}

constexpr std::array<std::string_view, 10> group_areas = {
    "ui.menu", "ui.hud",    "dialog.npc", "quests",  "items",
    "skills",  "tutorials", "codex",      "credits", "achievements",
};

constexpr int32_t loose_entries = 7;

// The whole catalog: a few loose entries, then groups of 900 to 1100.
TextResource* gen_catalog(int32_t entries, uint64_t seed) {
    GenRandom r{seed};
    TextResource* resource = nullptr;
    res_create(&resource);
    resource->name = nstr_from_cstr("Catalog");
    std::unordered_set<std::string> used;
    int32_t left = entries;
    for (int32_t i = 0; i < loose_entries && left > 0; ++i, --left)
        res_add_entry(resource, gen_entry(&r, &used));
    for (int32_t g = 0; left > 0; ++g) {
        int32_t size = gen_between(&r, 900, 1100);
        if (left - size < 300) size = left;
        TransGroup* group = nullptr;
        group_create(&group);
        std::string name = std::string(gen_pick(&r, group_areas)) + "." + std::to_string(g);
        group->name = nstr_from_bytes(name.data(), static_cast<int32_t>(name.size()));
        used.clear();
        for (int32_t i = 0; i < size; ++i)
            group_add_entry(group, gen_entry(&r, &used));
        res_add_group(resource, group);
        left -= size;
    }
    return resource;
}

int gen_usage() {
    std::printf("Usage: gen_catalog <entries> <out.bin> [seed]\n"
                "       gen_catalog --one <backslash|tab> <count> <out.bin>\n");
    return 2;
}

// One entry, "k" of no group, whose text is count units of one kind.
TextResource* gen_one_text(char16_t unit, int32_t count) {
    TextResource* resource = nullptr;
    res_create(&resource);
    resource->name = nstr_from_cstr("Escapes");
    std::u16string text(static_cast<size_t>(count), unit);
    TransEntry* entry = nullptr;
    entry_create(&entry);
    entry->name = nstr_from_cstr("k");
    entry->text = wstr_from_units(text.data(), count);
    res_add_entry(resource, entry);
    return resource;
}

int gen_write(TextResource* resource, const char* path) {
    ByteFile* file = nullptr;
    bfile_create(&file);
    int status = 1;
    if (bfile_open_write(file, path) != BFILE_OK) {
        std::printf("Cannot create %s\n", path);
    } else {
        bin_write_resource(file, resource);
        status = bfile_close(file);
        if (status != 0) std::printf("Failed to write %s\n", path);
    }
    bfile_destroy(&file);
    res_destroy(&resource);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    xmem_init();
    char* end = nullptr;
    if (argc == 5 && std::string_view(argv[1]) == "--one") {
        std::string_view kind = argv[2];
        errno = 0;
        long long count = std::strtoll(argv[3], &end, 10);
        if ((kind != "backslash" && kind != "tab") || errno != 0 || *end != 0 || count < 1 ||
            count > (1 << 28))
            return gen_usage();
        return gen_write(gen_one_text(kind == "tab" ? u'\t' : u'\\', static_cast<int32_t>(count)),
                         argv[4]);
    }
    if (argc < 3 || argc > 4) return gen_usage();
    errno = 0;
    long long entries = std::strtoll(argv[1], &end, 10);
    if (errno != 0 || *end != 0 || entries < 1 || entries > INT32_MAX) return gen_usage();
    uint64_t seed = 1;
    if (argc == 4) {
        seed = std::strtoull(argv[3], &end, 10);
        if (errno != 0 || *end != 0) return gen_usage();
    }
    return gen_write(gen_catalog(static_cast<int32_t>(entries), seed), argv[2]);
}
