// xchg_pipe.h - the takes of c on a thread of their own: a format's reader
// hands each entry over, copied into a batch, and a second thread takes
// the batches' entries in file order (xchg_import_take). Reading an XLIFF
// or a CSV costs about as much as taking what it holds, so the two halves
// run side by side; a folder run, which converts a file per core, takes
// on the reader's thread instead.
#ifndef KESTRANE_EXCHANGE_XCHG_PIPE_H
#define KESTRANE_EXCHANGE_XCHG_PIPE_H

#include "exchange/exchange.h"

// Told on the taking thread of each take, in file order: the entry (its
// texts the pipe's copies), the bytes handed over with it, and the take.
// Once a take answers XCHG_TAKE_REPEATED, no later entry is taken or told.
using XchgPipeTold = void (*)(void* context, const XchgEntry* entry, XchgText extra, XchgTake take);

// Begins the import on the taking thread before its first take (so that
// reading the source locale file, say, runs beside the reader): the import,
// or null when there is none, and the entries are passed over.
using XchgPipeStart = XchgImport* (*)(void* context);

struct ByteBuffer;

// An entry copied to be read later, maybe on another thread: its texts and
// extra bytes by their place in a buffer, which may grow (and move) until
// they are read back. Its notes are not kept.
struct XchgStored {
    XchgEntry entry;
    int64_t at[6];
    int32_t length[6];
};
// Copies entry and extra into *out, their bytes appended to bytes.
void xchg_store(XchgStored* out, const XchgEntry* entry, XchgText extra, ByteBuffer* bytes);
// The entry stored, its texts in base (the buffer's bytes as they are now);
// *extra, unless null, gets the extra bytes.
XchgEntry xchg_stored(const XchgStored* stored, const char* base, XchgText* extra);

struct XchgPipe;

// Starts the thread that takes into import (which must outlive the pipe);
// told is called there.
void xchg_pipe_begin(XchgPipe** owner, XchgImport* import, XchgPipeTold told, void* context);
// The same into the import start begins there; until it has, the reader
// reads ahead by up to xchg_pipe_ahead batches.
void xchg_pipe_begin_later(XchgPipe** owner, XchgPipeStart start, void* start_context,
                           XchgPipeTold told, void* context);
// Hands an entry over, its texts and extra (bytes the told function needs,
// or none) copied. False once a take answered XCHG_TAKE_REPEATED: the
// reader may stop.
bool xchg_pipe_put(XchgPipe* pipe, const XchgEntry* entry, XchgText extra);
// Waits until every entry handed over is taken, ends the thread and
// releases the pipe; *owner becomes null. Returns the import taken into,
// which stays the caller's (null for none, or on null).
XchgImport* xchg_pipe_end(XchgPipe** owner);

// How many batches (of up to 1024 entries and 1 MiB) the reader may read
// ahead of the takes: room for the reader's head start while the source is
// read, bounded so that memory stays within a part of what was read.
constexpr int32_t xchg_pipe_ahead = 256;

#endif
