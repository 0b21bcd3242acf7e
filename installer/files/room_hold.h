// The holds by which runs share a place's room, an unpack's and a copying
// save's into /usr/dist (drovel(1), "The shared room"): the place's lock,
// what other runs hold, this run's hold.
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

// The place's lock while the room test runs (fd -1: none) and its holds.
struct PlaceLock {
    std::string dir;
    int fd = -1;
    std::vector<std::string> holds;
};

// Takes the place's lock (.drovel-room), waiting a few seconds at most;
// where none comes the room test counts the holds it finds.
void lockPlace(const std::string& dir, PlaceLock* lock);

// What other runs' live holds claim; one whose lock is free is removed.
Claim heldByOthers(PlaceLock* lock);

// Takes this run's hold of claim (.drovel-hold-XXXXXX, locked); false when
// none can be made (the run goes on without).
bool takeHold(PlaceLock* lock, const Claim& claim);

// Writes the list of holds back and releases the lock (an empty list: the
// lock file goes).
void unlockPlace(PlaceLock* lock);

// Removes this run's hold and its name in the lock file, as unlockPlace.
void releaseHold();

// A hold's text and back (a text that is none claims everything).
std::string holdText(const Claim& claim);
Claim parsedHold(const std::string& text);

#endif
