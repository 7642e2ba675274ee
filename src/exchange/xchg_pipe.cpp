#include "exchange/xchg_pipe.h"

#include "util/bytebuf.h"
#include "util/xmem.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A batch is handed over when it holds this many entries or bytes: large
// enough that the hand-over costs nothing beside the takes, small enough
// that the two threads start together and the copies stay in the cache.
constexpr int32_t batch_entries = 1024;
constexpr int64_t batch_bytes = 1 << 20;
// Batches in use at once, at most: one filled, one taken, the rest waiting.
constexpr int32_t batch_count = xchg_pipe_ahead + 2;

// The entries' texts lie in the batch's bytes until the batch is taken.
struct Batch {
    XchgStored* entries;
    int32_t count;
    ByteBuffer* bytes;
};

} // namespace

struct XchgPipe {
    XchgImport* import;
    XchgPipeStart start; // or null: import is given
    void* start_context;
    XchgPipeTold told;
    void* context;
    Batch batches[batch_count]; // made when first needed
    int32_t made;               // under lock
    // Under lock: the batches handed over, in order (a ring), and the free ones.
    std::mutex lock;
    std::condition_variable changed;
    int32_t ready[batch_count];
    int32_t ready_first, ready_count;
    int32_t free_list[batch_count];
    int32_t free_count;
    bool closed; // no more batches come
    std::atomic<bool> repeated;
    int32_t filling; // the reader's batch, or -1
    std::thread taker;
};

namespace {

// The taking thread: each batch handed over, in order, until the reader
// closes the pipe.
void take_all(XchgPipe* p) {
    if (p->start) p->import = p->start(p->start_context);
    bool stopped = !p->import;
    for (;;) {
        int32_t b = -1;
        {
            std::unique_lock<std::mutex> hold(p->lock);
            p->changed.wait(hold, [p] { return p->ready_count > 0 || p->closed; });
            if (p->ready_count == 0) return;
            b = p->ready[p->ready_first];
            p->ready_first = (p->ready_first + 1) % batch_count;
            --p->ready_count;
        }
        Batch* batch = &p->batches[b];
        const char* base = batch->bytes->bytes ? batch->bytes->bytes : "";
        for (int32_t i = 0; i < batch->count && !stopped; ++i) {
            XchgText extra{};
            XchgEntry entry = xchg_stored(&batch->entries[i], base, &extra);
            XchgTake take = xchg_import_take(p->import, &entry);
            p->told(p->context, &entry, extra, take);
            if (take.kind == XCHG_TAKE_REPEATED) {
                stopped = true;
                p->repeated.store(true, std::memory_order_relaxed);
            }
        }
        batch->count = 0;
        batch->bytes->length = 0;
        {
            std::lock_guard<std::mutex> hold(p->lock);
            p->free_list[p->free_count++] = b;
        }
        p->changed.notify_all();
    }
}

// Hands the reader's batch over.
void hand_over(XchgPipe* p) {
    {
        std::lock_guard<std::mutex> hold(p->lock);
        p->ready[(p->ready_first + p->ready_count) % batch_count] = p->filling;
        ++p->ready_count;
    }
    p->filling = -1;
    p->changed.notify_all();
}

void begin(XchgPipe** owner, XchgImport* import, XchgPipeStart start, void* start_context,
           XchgPipeTold told, void* context) {
    auto* p = new (xmem_alloc(sizeof(XchgPipe))) XchgPipe{};
    p->import = import;
    p->start = start;
    p->start_context = start_context;
    p->told = told;
    p->context = context;
    p->filling = -1;
    p->taker = std::thread(take_all, p);
    *owner = p;
}

// A batch for the reader: a free one, a new one while fewer than
// batch_count were made, else the next one the takes free.
int32_t batch_to_fill(XchgPipe* p) {
    std::unique_lock<std::mutex> hold(p->lock);
    if (p->free_count == 0 && p->made < batch_count) {
        Batch* b = &p->batches[p->made];
        b->entries = static_cast<XchgStored*>(
            xmem_alloc(static_cast<size_t>(batch_entries) * sizeof(XchgStored)));
        bbuf_create(&b->bytes);
        return p->made++;
    }
    p->changed.wait(hold, [p] { return p->free_count > 0; });
    return p->free_list[--p->free_count];
}

} // namespace

namespace {

constexpr int32_t stored_texts = 6;

XchgText* text_of(XchgEntry* e, int32_t k, XchgText* extra) {
    XchgText* texts[stored_texts] = {&e->key,          &e->source,          &e->translation,
                                     &e->previous_key, &e->previous_source, extra};
    return texts[k];
}

} // namespace

void xchg_store(XchgStored* out, const XchgEntry* entry, XchgText extra, ByteBuffer* bytes) {
    out->entry = *entry;
    out->entry.notes_of = nullptr; // the import reads no notes
    for (int32_t k = 0; k < stored_texts; ++k) {
        const XchgText* t = text_of(&out->entry, k, &extra);
        out->length[k] = t->length;
        out->at[k] = bytes->length;
        if (t->length > 0) bbuf_append(bytes, t->bytes, t->length);
    }
}

XchgEntry xchg_stored(const XchgStored* s, const char* base, XchgText* extra) {
    XchgEntry e = s->entry;
    XchgText kept{};
    for (int32_t k = 0; k < stored_texts; ++k)
        *text_of(&e, k, &kept) =
            s->length[k] < 0 ? xchg_none : XchgText{base + s->at[k], s->length[k]};
    if (extra) *extra = kept;
    return e;
}

void xchg_pipe_begin(XchgPipe** owner, XchgImport* import, XchgPipeTold told, void* context) {
    begin(owner, import, nullptr, nullptr, told, context);
}

void xchg_pipe_begin_later(XchgPipe** owner, XchgPipeStart start, void* start_context,
                           XchgPipeTold told, void* context) {
    begin(owner, nullptr, start, start_context, told, context);
}

bool xchg_pipe_put(XchgPipe* p, const XchgEntry* entry, XchgText extra) {
    if (p->filling < 0) p->filling = batch_to_fill(p);
    Batch* batch = &p->batches[p->filling];
    xchg_store(&batch->entries[batch->count++], entry, extra, batch->bytes);
    if (batch->count == batch_entries || batch->bytes->length >= batch_bytes) hand_over(p);
    return !p->repeated.load(std::memory_order_relaxed);
}

XchgImport* xchg_pipe_end(XchgPipe** owner) {
    XchgPipe* p = *owner;
    if (!p) return nullptr;
    if (p->filling >= 0 && p->batches[p->filling].count > 0) hand_over(p);
    {
        std::lock_guard<std::mutex> hold(p->lock);
        p->closed = true;
    }
    p->changed.notify_all();
    p->taker.join();
    for (int32_t b = 0; b < p->made; ++b) {
        xmem_free(p->batches[b].entries);
        bbuf_destroy(&p->batches[b].bytes);
    }
    XchgImport* import = p->import;
    p->~XchgPipe();
    xmem_free(p);
    *owner = nullptr;
    return import;
}
