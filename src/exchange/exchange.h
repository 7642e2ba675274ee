// exchange.h - the exchange core: what every exchange format (PO, and any
// later one) carries of a locale file, and what p and c do with it whatever
// the format. A format is a reader that shows its entries to the core (an
// XchgEarlier for p, xchg_import_take for c) and a writer that takes the
// core's entries (an XchgWriter); the pairing, the update, the counts and
// the checks are the core's alone.
//
// Texts. Every text of the core (keys, sources, translations, previous
// strings, notes) is an exchange text: UTF-8 in which \uHHHH (four hex
// digits) stands for one UTF-16 unit. The escape is written for U+0000,
// U+0004 and lone surrogates, and for a backslash that would otherwise begin
// one (\u005C); so any UTF-16 text has exactly one exchange text, and every
// other unit is plain UTF-8. A translation to the empty text is "\u" alone,
// since an empty translation is none; a text that is "\u" itself is written
// \u005Cu. This is the PO's own text (po_text.h), so PO copies texts as they
// stand; another format decodes what it cannot hold (xchg_text_decode) and
// encodes what it read (xchg_text_encode). Keys are those of
// resource_keys.h.
#ifndef KESTRANE_EXCHANGE_EXCHANGE_H
#define KESTRANE_EXCHANGE_EXCHANGE_H

#include "model/resource.h"
#include "model/resource_keys.h"
#include "util/bytebuf.h"
#include "util/key_index.h"

#include <cstdint>

// The exchange text of n units, appended to out; with translation set, the
// empty text is "\u" (see above), else nothing.
void xchg_text_encode(const char16_t* units, int32_t n, bool translation, ByteBuffer* out);
// The units that the exchange text of n bytes (valid UTF-8) stands for.
[[nodiscard]] int32_t xchg_text_length(const char* bytes, int32_t n);
// Writes those units to out, which has room for xchg_text_length of them (n
// units are always enough), and returns how many they are.
int32_t xchg_text_decode(const char* bytes, int32_t n, char16_t* out);
// 1 when the exchange text of n bytes stands for exactly the m units.
[[nodiscard]] bool xchg_text_equals(const char* bytes, int32_t n, const char16_t* units, int32_t m);

// Some bytes of an exchange text, or none (length -1), which differs from
// the empty text. It owns nothing; bytes is never null when length >= 0.
struct XchgText {
    const char* bytes;
    int32_t length;
};
constexpr XchgText xchg_none{nullptr, -1};
constexpr XchgText xchg_empty{"", 0};

// The mark of an entry. An entry is translated when its translation is
// not empty; XCHG_FUZZY says that translation waits for review. A format may
// read the mark on an entry with no translation: such an entry counts as
// untranslated, and keeps the mark only where it is written back as it
// stood (obsolete).
enum XchgState : uint8_t {
    XCHG_UNTRANSLATED = 0,
    XCHG_TRANSLATED = 1,
    XCHG_FUZZY = 2,
};

// A comment kept for writing back, in the PO's comment form: its bytes
// after the '#'. The first byte tells the kind: ' ' (or none) a
// translator's, '.' the source's, ':' a reference, ',' flags (flags set),
// which never hold "fuzzy" (the state does), '~' or anything else as it
// stood.
struct XchgNote {
    XchgText text;
    bool flags;
};

struct XchgEarlier;

// One entry. Its texts are valid only during the call that shows it.
struct XchgEntry {
    XchgText key;          // none: a PO entry without msgctxt (the header, or not ours)
    XchgText source;       // the text translated; empty for an obsolete one whose source is unknown
    XchgText translation;  // none or empty: no translation
    XchgText previous_key; // of a fuzzy entry: the key and source its translation
    XchgText previous_source;    //   was made for; none when not known
    const XchgEarlier* notes_of; // the catalog its notes are of; null for none
    int32_t note_begin;          // notes [note_begin, note_begin + note_count) of it
    int32_t note_count;
    int32_t line; // where it stands in its file, from 1; 0 for none
    XchgState state;
    bool obsolete; // its key is none of the source's; kept, never built into the game
};

// The entries of an earlier file of the exchange, for p's update: a view a
// format gives of what its reader read. Every call is cheap and leaves the
// catalog as it was.
struct XchgEarlier {
    const void* context;
    int32_t count;  // entries 0 .. count - 1, in file order, the header among them
    int32_t header; // the header's index (key none, source empty), or -1
    void (*entry)(const void* context, int32_t i, XchgEntry* out);
    void (*note)(const void* context, int32_t i, XchgNote* out);
    // The entry with the n bytes of key that is not obsolete, or -1: entry
    // guess (when it is one) first, since a file usually keeps the source's
    // order. Obsolete entries with the key the core finds by itself.
    int32_t (*find)(const void* context, int32_t guess, const char* key, int32_t n);
};

// A catalog the core keeps, for a format whose reader has no records of its
// own to show: the reader adds each entry as it reads it, copied, and hands
// the catalog's view to xchg_export. Texts are kept one after the other in
// one buffer, with a few words per entry.
struct XchgStoredText {
    int32_t at;     // offset in bytes
    int32_t length; // -1: none
};
struct XchgStoredEntry {
    XchgStoredText key, source, translation, previous_key, previous_source;
    int32_t note_begin;
    int32_t note_count;
    int32_t line;
    XchgState state;
    bool obsolete;
};
struct XchgStoredNote {
    XchgStoredText text;
    bool flags;
};
struct XchgCatalog {
    ByteBuffer* bytes; // every text, one after the other
    XchgStoredEntry* entries;
    int32_t entry_count;
    int32_t entry_room;
    XchgStoredNote* notes;
    int32_t note_count;
    int32_t note_room;
    int32_t header;   // the header's index, or -1
    KeyIndex* keys;   // the entries with a key, once finished
    XchgEarlier view; // its view, once finished
};

void xchg_catalog_create(XchgCatalog** owner);
void xchg_catalog_destroy(XchgCatalog** owner);
// Copies the entry, with notes [0, note_count) (its notes_of is not read);
// header says it is the file's header. Returns 0, or 1 when the catalog
// would pass 2 GiB of texts or of entries (nothing is added then).
[[nodiscard]] int xchg_catalog_add(XchgCatalog* catalog, const XchgEntry* entry,
                                   const XchgNote* notes, int32_t note_count, bool header);
// Indexes the keys, after the last entry: the view is then usable. Returns
// -1, or the index of the first entry that is not obsolete whose key an
// earlier such entry has (*first: that one's index), which the reader
// refuses with both lines.
[[nodiscard]] int32_t xchg_catalog_finish(XchgCatalog* catalog, int32_t* first);

// Takes the entries of p's result, in order: the header, once, first; then
// one entry per entry of the source, in its order; then the obsolete ones.
// The header is the earlier file's (key none, source empty, the translation
// its fields "Name: value\n" as the PO's), or null for a new file, whose
// fields the format makes.
// line (which may be null) tells where the last entry written stands in the
// result, from 1, or 0 when the format does not know: p's warnings name it.
// A writer may also format the source's entries on several threads (fork
// null: it cannot). fork makes a writer of the same format, used with the
// same entry and line, whose entries stay in memory; join appends what a
// forked writer holds to the result, in the order of the joins, takes over
// its counts and empties it for the next block; it returns what to add to a
// line the forked writer told for the line in the result. drop releases a
// forked writer.
struct XchgWriter {
    void* context;
    void (*header)(void* context, const XchgEntry* earlier);
    void (*entry)(void* context, const XchgEntry* entry);
    int32_t (*line)(void* context);
    void* (*fork)(void* context);
    int32_t (*join)(void* context, void* forked);
    void (*drop)(void* forked);
};

// One case of a finding: where its entry stands in its file (0: not known),
// its key (length -1: an entry without one) and what the warning quotes of
// it (length -1: nothing), as bytes of the finding's buffer; detail is what
// the kind says more (XchgBlanks for blanks).
struct XchgCase {
    int32_t line;
    int32_t key_length;
    int64_t key_at;
    int64_t what_at;
    int32_t what_length;
    uint8_t detail;
};

// Every case of one kind of finding, in the order found: a warning names
// each where it stands.
struct XchgFinding {
    int32_t count;
    XchgCase* cases;
    int32_t room;
    ByteBuffer* bytes; // null until the first case
};
[[nodiscard]] XchgText xchg_case_key(const XchgFinding* finding, int32_t i);
[[nodiscard]] XchgText xchg_case_what(const XchgFinding* finding, int32_t i);

// What p wrote ("Entries: ..."), and what msgfmt -c refuses: translations
// that do not begin or end with a line break where their source does, each
// with its line in the result.
struct XchgExportReport {
    int32_t translated;
    int32_t fuzzy;
    int32_t untranslated;
    int32_t obsolete;
    XchgFinding newline;
};

// How many entries of an earlier file (the header aside, obsolete ones
// among them) hold a translation or a fuzzy mark: what a template written
// over the file would lose.
[[nodiscard]] int32_t xchg_count_translations(const XchgEarlier* earlier);

// Writes p's result for source through writer: with no translations (a
// template), from translations (a locale file: paired by key), or from
// earlier (an update), never both. An update keeps every entry of earlier:
// - a key the source still has keeps its translation, notes and mark when
//   its source text is the same (an untranslated entry loses a fuzzy mark);
// - when the text changed, a translated entry becomes fuzzy, its previous
//   source the one it was made for: that of a fuzzy entry that has one, else
//   the earlier source;
// - a key that stands only obsolete comes back (revived), as above; a live
//   untranslated key that also stands obsolete with a translation takes
//   that translation, as above;
// - a new key takes over the translation of an entry that is gone from the
//   source (a live key of earlier that the source no longer has) with the
//   same entry name and source text, mark, notes and all: the entry was
//   renamed or moved to another group. A note " moved from <old key>" keeps
//   the old key for the record;
// - any other new key is offered, fuzzy, the translation of a translated,
//   not fuzzy entry of the same source text, its key and source as previous;
// - every other entry, the header aside, is written again, obsolete.
// *report is filled; its key is the caller's (xchg_export_report_clear).
void xchg_export(const TextResource* source, const TextResource* translations,
                 const XchgEarlier* earlier, const XchgWriter* writer, XchgExportReport* report);
void xchg_export_report_clear(XchgExportReport* report);

// What differs between a translation and its source in a case of blanks.
enum XchgBlanks : uint8_t {
    XCHG_BLANKS_LEADING = 1,  // the blanks (line breaks among them) it begins with
    XCHG_BLANKS_TRAILING = 2, // the blanks it ends with
    XCHG_BLANKS_BREAKS = 4,   // its line breaks: how many, or one at its start or end
};

// What c read ("Entries: ...") and the checks it warns of, each case with
// its line. The checks look at the translations c takes, as their file
// holds them (exchange texts).
struct XchgImportReport {
    int32_t translated;
    int32_t fuzzy;
    int32_t untranslated;     // with the entries whose source is another text
    XchgFinding unknown;      // entries whose key the source does not have
    XchgFinding stale;        // translations made for another text than the source's
    XchgFinding placeholders; // translations that lose or add placeholders of their source
    // Translations that hold a \u with fewer than four hex digits, where the
    // source holds none; what: the first such piece. They are taken as
    // written: such a \u is text.
    XchgFinding cut_escapes;
    // Translations whose leading or trailing blanks or line breaks differ
    // from the source's, as Translate Toolkit's pofilter checks
    // startwhitespace, endwhitespace and newlines tell them (blanks are
    // Python's: Unicode's White_Space and U+001C..U+001F; U+2000 and U+2001
    // count as U+2002 and U+2003, as after NFC); detail: XchgBlanks.
    XchgFinding blanks;
};

// What the core says of an entry's key: the format's reader is to keep it
// and check that no other entry has it (an obsolete entry, or a key the
// source does not have); or the core keeps track of it, and the entry is
// the first with it; or it repeats the key of the entry at line.
enum XchgTakeKind : int32_t {
    XCHG_TAKE_KEEP = 0,
    XCHG_TAKE_TAKEN = 1,
    XCHG_TAKE_REPEATED = 2,
};
struct XchgTake {
    XchgTakeKind kind;
    int32_t line; // XCHG_TAKE_REPEATED: where the first entry with the key stands
    // XCHG_TAKE_TAKEN: the entry's source is not its key's text (whatever its
    // translation), which a format may name row by row.
    bool other_source;
};

// The state of one c: the source's entries take translations one by one, as
// the format reads them, so a file's texts are never held all at once.
struct XchgImport;

// Starts c into source, whose keys are keys (both must outlive the import).
void xchg_import_begin(XchgImport** owner, TextResource* source, const ResourceKeys* keys);
// Takes one entry: a translated, not fuzzy, not obsolete entry whose source
// is still its key's text replaces that text with its translation.
[[nodiscard]] XchgTake xchg_import_take(XchgImport* import, const XchgEntry* entry);
// Ends c: *report is filled (the source's entries no entry took count as
// untranslated); its keys are the caller's (xchg_import_report_clear).
void xchg_import_end(XchgImport** owner, XchgImportReport* report);
void xchg_import_report_clear(XchgImportReport* report);

#endif
