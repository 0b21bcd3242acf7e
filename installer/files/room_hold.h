// The holds by which runs share a place's room (drovel(1), "The shared
// room"): the place's lock, what other runs hold, this run's hold.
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

// Takes the place's lock (.drovel-room), waiting for it at most a few
// seconds; where none comes (another user keeps it, or the mount has no
// locks) lock->fd is -1 and the room test counts the holds it finds.
void lockPlace(const std::string& dir, PlaceLock* lock);

// What the live holds of other runs in the place claim. A hold whose lock
// is free is removed (where the place lets this user) and dropped.
Claim heldByOthers(PlaceLock* lock);

// Takes this run's hold (.drovel-hold-XXXXXX, flock'd, holding "BYTES
// INODES") in the locked place: claim is what it may write. False when no
// hold file can be made there (the run goes on without one).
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
