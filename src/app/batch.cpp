#include "app/batch.h"

#include "app/convert.h"
#include "app/message.h"
#include "app/po_convert.h"
#include "locbin/locale_bin.h"
#include "model/resource.h"
#include "util/bfile.h"
#include "util/bytebuf.h"
#include "util/platform.h"
#include "util/sink.h"
#include "util/xmem.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

// What a folder run does, from its command line.
struct BatchPlan {
    char command;             // f, t, p or c
    int32_t jobs;             // threads; 0: one per core
    std::string source;       // the folder walked
    std::string translations; // p, c: the folder of translations; empty for none
    std::string result;       // the folder the results go to
    ExportChoice choice;      // p: the format and languages of every result
};

// The name ending of the sources a command converts.
const char* source_extension(char command) {
    return command == 't' ? ".xml" : ".bin";
}

// The name ending of a plan's results: p's is its format's (XLIFF 2.0 is
// .xlf too).
const char* result_extension(const BatchPlan& plan) {
    switch (plan.command) {
    case 'f':
        return ".xml";
    case 'p':
        if (!plan.choice.format_given) return ".po";
        switch (plan.choice.format) {
        case ResultFormat::po:
            return ".po";
        case ResultFormat::csv:
            return ".csv";
        default:
            return ".xlf";
        }
    default:
        return ".bin";
    }
}

// Where the translations of a source may stand, for p and c: the same
// relative path and base name in the translations folder, with one of these
// endings. c and p tell the kind by content, not by the ending.
constexpr const char* translation_extensions[] = {".bin", ".po", ".xlf", ".csv"};

// True when name is longer than ext and ends with it, ASCII letters compared
// without regard to case (MENU.BIN is a locale file too).
bool has_extension(const std::string& name, const char* ext) {
    size_t n = std::strlen(ext);
    if (name.size() <= n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name[name.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ext[i]) return false;
    }
    return true;
}

bool is_folder(const char* path) {
    PlatformNode node{};
    platform_node(path, &node);
    return node.kind == PlatformKind::folder;
}

// ---- The walk ----

struct Walk {
    const char* extension;               // of the files it collects
    std::string root_real;               // the walked folder after its links
    std::vector<PlatformNode> skipped;   // the result and translations folders
    std::vector<PlatformNode> ancestors; // the folders from the root to the one walked
    std::vector<std::string> files;      // relative paths, '/' between names
};

bool same_node(const PlatformNode& a, const PlatformNode& b) {
    return a.device == b.device && a.index == b.index;
}

void add_name(void* context, const char* name) {
    static_cast<std::vector<std::string>*>(context)->push_back(name);
}

// True when the link at path leads to the walked folder or into it.
bool leads_inside(const Walk& walk, const std::string& path) {
    char* real = platform_real_path(path.c_str());
    if (!real) return false; // a link that leads nowhere
    const std::string& root = walk.root_real;
    size_t n = std::strlen(real);
    bool inside = n >= root.size() && std::memcmp(real, root.data(), root.size()) == 0 &&
                  (n == root.size() || root.back() == platform_separator ||
                   real[root.size()] == platform_separator);
    xmem_free(real);
    return inside;
}

// Prints "<rel>: <reason>" for a folder of the walk, which ends it.
int walk_failure(const std::string& rel, const char* reason) {
    message_print_path(rel.substr(0, rel.size() - 1).c_str()); // without its '/'
    sink_printf(": %s: nothing was converted\n", reason);
    return 1;
}

// Collects the files below the folder at path, whose relative path rel is
// empty or ends with '/'. Returns 1 after a message when the walk ends.
int walk_folder(Walk* walk, const std::string& path, const std::string& rel,
                const PlatformNode& node) {
    for (const PlatformNode& above : walk->ancestors)
        if (same_node(above, node)) return walk_failure(rel, "a loop of links");
    std::vector<std::string> names;
    if (platform_list_folder(path.c_str(), add_name, &names) != 0) {
        if (rel.empty()) {
            sink_printf("Failed to open source folder\n");
            return 1;
        }
        return walk_failure(rel, "Failed to open folder");
    }
    std::sort(names.begin(), names.end()); // the walk, and what may end it, in path order
    walk->ancestors.push_back(node);
    for (const std::string& name : names) {
        std::string child = path + "/" + name;
        PlatformNode found{};
        platform_node(child.c_str(), &found);
        if (found.link && !leads_inside(*walk, child)) continue;
        if (found.kind == PlatformKind::folder) {
            bool skip = false;
            for (const PlatformNode& s : walk->skipped)
                skip = skip || same_node(s, found);
            if (!skip && walk_folder(walk, child, rel + name + "/", found) != 0) return 1;
        } else if (found.kind == PlatformKind::file && has_extension(name, walk->extension)) {
            walk->files.push_back(rel + name);
        }
    }
    walk->ancestors.pop_back();
    return 0;
}

// Path order: a folder's files and folders by their names' bytes, each
// folder's contents right after its name ('/' sorts before every byte).
bool path_before(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x == y) continue;
        if (x == '/') return true;
        if (y == '/') return false;
        return x < y;
    }
    return a.size() < b.size();
}

// ---- One file ----

struct BatchFile {
    std::string rel;                // the source's path below the source folder
    std::string base;               // rel without its ending
    int status = 0;                 // 0 converted, 1 failed
    bool refused = false;           // failed before its conversion began
    bool untranslated = false;      // p, c: converted without translations
    bool ready = false;             // its conversion is over (under the run's lock)
    ByteBuffer* messages = nullptr; // what it printed
};

// c of a source without translations: the locale file that c builds from a
// PO translating nothing.
int build_as_source(ByteFile* source, const char* result_path) {
    TextResource* resource = bin_read_resource(source);
    if (!resource) return 1;
    (void)bfile_close(source); // read whole; the result may replace it
    ByteFile* out = nullptr;
    bfile_create(&out);
    int status = 1;
    if (bfile_open_write(out, result_path) == BFILE_OK) {
        bin_write_resource(out, resource);
        status = convert_finish_result(out);
    } else {
        sink_printf("Failed to create locale file\n");
    }
    bfile_destroy(&out);
    res_destroy(&resource);
    return status;
}

// Converts the open source as a single run of the command does.
int convert_source(const BatchPlan& plan, ByteFile* source, const char* source_path,
                   const char* translations, const char* result_path) {
    switch (plan.command) {
    case 't':
        return convert_xml_to_bin(source, source_path, result_path);
    case 'p':
        return convert_bin_to_po(source, source_path, translations, result_path, &plan.choice);
    case 'c':
        if (!translations) return build_as_source(source, result_path);
        return convert_po_to_bin(source, source_path, translations, result_path);
    default:
        return convert_bin_to_xml(source, result_path);
    }
}

// Opens the source and converts it; source_name is the name t's messages
// give it. Says why not.
int convert_path(const BatchPlan& plan, const char* source_path, const char* source_name,
                 const char* translations, const char* result_path) {
    ByteFile* source = nullptr;
    bfile_create(&source);
    int status = 1;
    switch (bfile_open_read(source, source_path)) {
    case BFILE_OK:
        status = convert_source(plan, source, source_name, translations, result_path);
        break;
    case BFILE_TOO_LARGE:
        sink_printf("Source file is too large\n");
        break;
    default:
        sink_printf("Failed to open source file\n");
        break;
    }
    bfile_destroy(&source);
    return status;
}

// The translations of base in folder, in *path (empty for none). 1 after a
// message when two candidates are there: which one was meant is not known.
int find_translations(const std::string& folder, const std::string& base, std::string* path) {
    path->clear();
    const char* first = nullptr;
    for (const char* ext : translation_extensions) {
        std::string candidate = folder + "/" + base + ext;
        PlatformNode node{};
        platform_node(candidate.c_str(), &node);
        if (node.kind == PlatformKind::none) continue;
        if (first) {
            sink_printf("two translations, ");
            message_print_path((base + first).c_str());
            sink_printf(" and ");
            message_print_path((base + ext).c_str());
            sink_printf(": keep one\n");
            return 1;
        }
        first = ext;
        *path = candidate;
    }
    return 0;
}

// Makes the folders of the result at base below the result folder.
void make_folders(const std::string& root, const std::string& base) {
    for (size_t at = base.find('/'); at != std::string::npos; at = base.find('/', at + 1))
        (void)platform_make_folder(
            (root + "/" + base.substr(0, at)).c_str()); // a failure: the open says
}

void convert_file(const BatchPlan& plan, BatchFile* file) {
    sink_capture(file->messages);
    std::string translations;
    int status = 0;
    if (!plan.translations.empty())
        status = find_translations(plan.translations, file->base, &translations);
    if (status == 0) {
        std::string source = plan.source + "/" + file->rel;
        std::string result = plan.result + "/" + file->base + result_extension(plan);
        make_folders(plan.result, file->base);
        status =
            convert_path(plan, source.c_str(), file->rel.c_str(),
                         translations.empty() ? nullptr : translations.c_str(), result.c_str());
    }
    sink_capture(nullptr);
    file->status = status;
    file->untranslated = status == 0 && !plan.translations.empty() && translations.empty();
}

// ---- The run ----

// The progress line on a terminal: written over in place, and cleared
// before any other line.
struct Progress {
    bool shown_on_terminal;
    int32_t width; // of the line now shown; 0 for none
};

void progress_show(Progress* p, int32_t done, int32_t all) {
    if (!p->shown_on_terminal) return;
    int n = std::printf("\r%d of %d files", static_cast<int>(done), static_cast<int>(all));
    p->width = n > 1 ? n - 1 : 0;
    std::fflush(stdout);
}

void progress_clear(Progress* p) {
    if (p->width == 0) return;
    std::printf("\r%*s\r", static_cast<int>(p->width), "");
    p->width = 0;
}

bool line_starts(const char* line, const char* end, const char* prefix, int64_t n) {
    return end - line >= n && std::memcmp(line, prefix, static_cast<size_t>(n)) == 0;
}

bool memmem_in(const char* line, const char* end, const char* piece) {
    size_t n = std::strlen(piece);
    for (const char* p = line; end - p >= static_cast<int64_t>(n); ++p)
        if (std::memcmp(p, piece, n) == 0) return true;
    return false;
}

// Prints what a finished file said: every line of a failure, the warnings
// of a success (its summary line of entries stays unsaid), each after the
// file's relative path unless it begins with it (t's line and column).
void print_file(const BatchFile& file) {
    ByteBuffer* named = nullptr; // the relative path as messages quote it, and ':'
    bbuf_create(&named);
    sink_capture(named);
    message_print_path(file.rel.c_str());
    sink_printf(":");
    sink_capture(nullptr);
    constexpr char warning[] = "Warning: ";
    const char* at = file.messages->bytes;
    const char* end = at + file.messages->length;
    while (at < end) {
        const char* stop =
            static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        const char* next = stop ? stop + 1 : end;
        // f's and t's warnings begin "Warning: ", p's and c's name their file:
        // "<file>:<line>: warning: ..." and "<file>: warning: ...".
        bool warns = line_starts(at, next, warning, sizeof warning - 1) ||
                     memmem_in(at, next, ": warning: ");
        if (file.status != 0 || warns) {
            if (!line_starts(at, next, named->bytes, named->length)) {
                std::fwrite(named->bytes, 1, static_cast<size_t>(named->length), stdout);
                std::fputc(' ', stdout);
            }
            std::fwrite(at, 1, static_cast<size_t>(next - at), stdout);
            if (!stop) std::fputc('\n', stdout);
        }
        at = next;
    }
    bbuf_destroy(&named);
}

int run_folder(const BatchPlan& plan) {
    Walk walk{source_extension(plan.command), {}, {}, {}, {}};
    PlatformNode root{}, node{};
    if (!plan.translations.empty()) {
        platform_node(plan.translations.c_str(), &node);
        if (node.kind != PlatformKind::folder) {
            std::printf("Failed to open translations folder\n");
            return exit_failed;
        }
        walk.skipped.push_back(node);
    }
    if (platform_make_folder(plan.result.c_str()) != 0) {
        std::printf("Failed to create result folder\n");
        return exit_failed;
    }
    platform_node(plan.source.c_str(), &root);
    platform_node(plan.result.c_str(), &node);
    walk.skipped.push_back(node);
    char* real = platform_real_path(plan.source.c_str());
    if (!real) {
        std::printf("Failed to open source folder\n");
        return exit_failed;
    }
    walk.root_real = real;
    xmem_free(real);
    if (walk_folder(&walk, plan.source, "", root) != 0) return exit_failed;
    std::sort(walk.files.begin(), walk.files.end(), path_before);

    size_t ext = std::strlen(source_extension(plan.command));
    std::vector<BatchFile> files(walk.files.size());
    std::map<std::string, size_t> results; // base to the first file that has it
    for (size_t i = 0; i < files.size(); ++i) {
        BatchFile& f = files[i];
        f.rel = walk.files[i];
        f.base = f.rel.substr(0, f.rel.size() - ext);
        bbuf_create(&f.messages);
        auto [first, fresh] = results.emplace(f.base, i);
        if (fresh) continue;
        // menu.bin and menu.BIN: one result for two sources.
        sink_capture(f.messages);
        sink_printf("the same result as ");
        message_print_path(files[first->second].rel.c_str());
        sink_printf(": rename one\n");
        sink_capture(nullptr);
        f.status = 1;
        f.refused = true;
    }

    std::mutex lock;
    std::condition_variable finished;
    std::atomic<size_t> next{0};
    int32_t done = 0; // under lock
    auto work = [&] {
        platform_thread_joins();
        for (size_t i = next++; i < files.size(); i = next++) {
            if (!files[i].refused) convert_file(plan, &files[i]);
            {
                std::lock_guard<std::mutex> hold(lock);
                files[i].ready = true;
                ++done;
            }
            finished.notify_one();
        }
        platform_thread_leaves();
    };
    size_t jobs =
        plan.jobs > 0 ? static_cast<size_t>(plan.jobs) : std::thread::hardware_concurrency();
    jobs = std::max<size_t>(1, std::min(jobs, files.size()));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < jobs && !files.empty(); ++t)
        threads.emplace_back(work);

    Progress progress{platform_output_is_terminal(), 0};
    auto all = static_cast<int32_t>(files.size());
    int32_t converted = 0, failed = 0, untranslated = 0, shown = -1;
    for (BatchFile& f : files) {
        {
            std::unique_lock<std::mutex> hold(lock);
            for (;;) {
                if (done != shown) progress_show(&progress, shown = done, all);
                if (f.ready) break;
                finished.wait(hold);
            }
        }
        bool says = f.status != 0 || f.messages->length > 0;
        if (says) {
            progress_clear(&progress);
            print_file(f);
            progress_show(&progress, shown, all);
        }
        bbuf_destroy(&f.messages);
        converted += f.status == 0 ? 1 : 0;
        failed += f.status == 0 ? 0 : 1;
        untranslated += f.untranslated ? 1 : 0;
    }
    for (std::thread& t : threads)
        t.join();
    progress_clear(&progress);
    std::printf("Files: %d converted, %d failed", static_cast<int>(converted),
                static_cast<int>(failed));
    if (!plan.translations.empty())
        std::printf(", %d without translations", static_cast<int>(untranslated));
    std::printf("\n");
    return failed == 0 ? 0 : exit_failed;
}

// ---- Dropped on the program ----

bool is_separator(char c) {
    return c == '/' || c == platform_separator;
}

// path with ending from replaced by to: from when it ends so (in any case),
// else to appended, so that a result never takes its source's name.
std::string renamed(const char* path, const char* from, const char* to) {
    std::string name = path;
    size_t keep = has_extension(name, from) ? name.size() - std::strlen(from) : name.size();
    return name.substr(0, keep) + to;
}

// Keeps the file at path, which a drop is about to replace, as path.bak,
// unless a .bak is there already: that one holds the game's own file, from
// the first drop. 1 after a message when the copy failed; *made tells
// whether a .bak was made.
int keep_backup(const std::string& path, bool* made) {
    *made = false;
    PlatformNode node{};
    platform_node(path.c_str(), &node);
    std::string backup = path + ".bak";
    PlatformNode kept{};
    platform_node(backup.c_str(), &kept);
    if (node.kind != PlatformKind::file || kept.kind != PlatformKind::none) return 0;
    ByteFile* in = nullptr;
    ByteFile* out = nullptr;
    bfile_create(&in);
    bfile_create(&out);
    int status = 1;
    if (bfile_open_read(in, path.c_str()) == BFILE_OK &&
        bfile_open_write(out, backup.c_str()) == BFILE_OK) {
        std::vector<char> block(1 << 16);
        while (bfile_remaining(in) > 0 && !in->read_short) {
            int32_t n = std::min<int32_t>(bfile_remaining(in), static_cast<int32_t>(block.size()));
            bfile_read(in, block.data(), n);
            bfile_write(out, block.data(), n);
        }
        status = in->read_short ? 1 : bfile_close(out);
    }
    bfile_destroy(&out); // abandoned when not closed: no .bak at all
    bfile_destroy(&in);
    *made = status == 0;
    if (status != 0) {
        std::printf("Failed to keep ");
        message_print_path(path.c_str());
        std::printf(" as its .bak: nothing was converted\n");
    }
    return status;
}

// A file dropped on the program: a locale file becomes its document beside
// it, a document its locale file, the one there kept as .bak.
int run_drop_file(const char* path) {
    ByteFile* source = nullptr;
    bfile_create(&source);
    int status = 1;
    switch (bfile_open_read(source, path)) {
    case BFILE_OK: {
        char magic[sizeof LOCALE_MAGIC] = {};
        bool locale = bfile_remaining(source) >= static_cast<int32_t>(sizeof magic);
        if (locale) {
            bfile_read(source, magic, sizeof magic);
            locale = std::memcmp(magic, LOCALE_MAGIC, sizeof magic) == 0;
            bfile_seek(source, 0);
        }
        if (locale) {
            status = convert_bin_to_xml(source, renamed(path, ".bin", ".xml").c_str());
        } else {
            std::string result = renamed(path, ".xml", ".bin");
            bool made = false;
            status = keep_backup(result, &made);
            if (status == 0) status = convert_xml_to_bin(source, path, result.c_str());
            // A failed conversion left the locale file as it was: its copy goes.
            if (status != 0 && made) (void)platform_remove_file((result + ".bak").c_str());
        }
        break;
    }
    case BFILE_TOO_LARGE:
        std::printf("Source file is too large\n");
        break;
    default:
        std::printf("Failed to open source file\n");
        break;
    }
    bfile_destroy(&source);
    return status == 0 ? 0 : exit_failed;
}

int run_drop(const char* path) {
    PlatformNode node{};
    platform_node(path, &node);
    if (node.kind == PlatformKind::file) return run_drop_file(path);
    if (node.kind != PlatformKind::folder) return batch_not_mine;
    std::string folder = path;
    while (folder.size() > 1 && is_separator(folder.back()))
        folder.pop_back();
    return run_folder(BatchPlan{'f', 0, folder, "", folder + "_xml", {}});
}

// Reads --jobs=N into *jobs: 1 when arg is that option, -1 when it is with
// a count that is no whole number from 1 to 1024, 0 when it is another.
int read_jobs(const char* arg, int32_t* jobs) {
    constexpr char name[] = "--jobs=";
    if (std::strncmp(arg, name, sizeof name - 1) != 0) return 0;
    const char* digits = arg + sizeof name - 1;
    int32_t n = 0;
    for (const char* d = digits; *d; ++d) {
        if (*d < '0' || *d > '9' || n > 1024) return -1;
        n = n * 10 + (*d - '0');
    }
    if (!*digits || n < 1 || n > 1024) return -1;
    *jobs = n;
    return 1;
}

} // namespace

int batch_run(int argc, char** argv) {
    if (argc == 2) return run_drop(argv[1]);
    if (argc < 3) return batch_not_mine;
    char command = argv[1][0];
    if (command != 'f' && command != 't' && command != 'p' && command != 'c') return batch_not_mine;
    BatchPlan plan{command, 0, "", "", "", {}};
    int first = 2;
    bool jobs = false;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        int read = read_jobs(argv[first], &plan.jobs);
        if (read < 0) return exit_usage;
        jobs = jobs || read > 0;
    }
    int paths = argc - first;
    int source_at = command == 'c' ? first + 1 : first;
    if (source_at >= argc || !is_folder(argv[source_at])) return jobs ? exit_usage : batch_not_mine;
    // The other options are p's, read as a single p reads them, now that the
    // run is a folder's (a single p reads them itself).
    for (int i = 2; i < first; ++i) {
        if (read_jobs(argv[i], &plan.jobs) > 0) continue;
        int read = command == 'p' ? export_choice_read(argv[i], &plan.choice) : 0;
        if (read > 0) continue;
        if (read == 0 && command == 'p') {
            std::printf("Unknown option: ");
            message_print_path(argv[i]);
            std::printf("\n");
        }
        return exit_usage;
    }
    bool counted = command == 'c'   ? paths == 3
                   : command == 'p' ? paths == 2 || paths == 3
                                    : paths == 2;
    if (!counted) return exit_usage;
    plan.source = argv[source_at];
    plan.result = argv[argc - 1];
    if (command == 'c') plan.translations = argv[first];
    if (command == 'p' && paths == 3) plan.translations = argv[first + 1];
    return run_folder(plan);
}
