#pragma once

// Gives a finished file a second name that must not exist yet, on any file system: a hard link
// where the file system has them, else a rename that refuses to replace (vfat, exFAT and many
// CIFS mounts have no hard links), else a copy into a file created exclusively. Returns 0 when
// `to` names the file now, EEXIST when `to` was taken (nothing changed), another errno on
// failure (nothing left at `to`). After a rename `from` is gone; otherwise it stays, for the
// caller to remove.
int NameFileWithoutReplacing(const char* from, const char* to);

// The system calls it goes through, replaceable so tests can play a file system that lacks one.
struct NoReplaceCalls {
    int (*link)(const char* from, const char* to);
    int (*renameNoReplace)(const char* from, const char* to);
};
// Null restores the real ones.
void SetNoReplaceCalls(const NoReplaceCalls* calls);
