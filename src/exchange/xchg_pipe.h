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
using XchgPipeTold = void (*)(void* context, const XchgEntry* entry, XchgText extra,
                              XchgTake take);

struct XchgPipe;

// Starts the thread that takes into import (which must outlive the pipe);
// told is called there.
void xchg_pipe_begin(XchgPipe** owner, XchgImport* import, XchgPipeTold told, void* context);
// Hands an entry over, its texts and extra (bytes the told function needs,
// or none) copied. False once a take answered XCHG_TAKE_REPEATED: the
// reader may stop.
bool xchg_pipe_put(XchgPipe* pipe, const XchgEntry* entry, XchgText extra);
// Waits until every entry handed over is taken, ends the thread and
// releases the pipe; *owner becomes null. No-op on null.
void xchg_pipe_end(XchgPipe** owner);

#endif
