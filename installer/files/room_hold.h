// Runs that share a place's room. Each run that unpacks into a place, or
// copies a save into it, holds what it may write there: a hidden file of
// its own in the place, .drovel-hold-XXXXXX, locked (flock) while it is
// held, holding "BYTES INODES". The hold stays whole until the unpack (or
// copy) ends: what was written may sit in an NFS client's cache, not yet
// taken from the server's free room. The room test and taking a hold
// happen under one exclusive lock of the place, carried by the place's
// .drovel-room: a file made by the first run that needs it, writable by
// all (NFS grants an exclusive lock only on a file open for writing),
// holding the names of the holds taken; the last run to leave it with no
// hold named removes it. A hold whose lock is free (its run is gone) no
// longer counts and is removed by the next run that can. Where the place
// gives no lock in time (another user keeps it, or the mount has none) the
// room test counts the holds it finds without it.
#ifndef DROVEL_ROOM_HOLD_H
#define DROVEL_ROOM_HOLD_H

#include <cstdint>
#include <string>
#include <vector>

// What holds claim: disk bytes and inodes.
struct Claim {
    uint64_t bytes = 0;
    uint64_t inodes = 0;
};

// The place's lock while the room test runs: the lock file's descriptor
// (-1: the test runs without the lock) and the holds it names.
struct PlaceLock {
    std::string dir;
    int fd = -1;
    std::vector<std::string> holds;
};

// Takes the place's lock, waiting for it at most a few seconds.
void lockPlace(const std::string& dir, PlaceLock* lock);

// What the live holds of other runs in the place claim. A hold whose lock
// is free is removed (where the place lets this user) and dropped.
Claim heldByOthers(PlaceLock* lock);

// Takes this run's hold in the locked place: claim is what it may write.
// False when no hold file can be made there (the run goes on without one).
bool takeHold(PlaceLock* lock, const Claim& claim);

// Writes the lock file's list of holds back and releases the place's lock;
// a list left empty removes the lock file.
void unlockPlace(PlaceLock* lock);

// Removes this run's hold: its unpack ended. Also drops it from the lock
// file's list, and removes the lock file when the list is then empty.
void releaseHold();

// A hold's text and back (a text that is none claims everything).
std::string holdText(const Claim& claim);
Claim parsedHold(const std::string& text);

#endif
