// batch.h - the runs over more than one file: f, t, p and c with a folder
// as their source, converting every file below it into a mirrored result
// folder on several threads; and a file or folder dropped on the program (its
// one argument), converted beside itself. Each file converts exactly as a
// single run of it would.
#ifndef KESTRANE_APP_BATCH_H
#define KESTRANE_APP_BATCH_H

// What batch_run answers for a command line that is none of its runs.
constexpr int batch_not_mine = -1;

// Runs the command line (main's argc and argv, after the banner) when it is a
// folder run or a drop: returns its exit status, 0 done, 1 failed, or 2 when
// it is a folder run with a wrong option or count of paths (the caller prints
// the usage). Returns batch_not_mine for every other command line, which it
// leaves alone.
[[nodiscard]] int batch_run(int argc, char** argv);

#endif
