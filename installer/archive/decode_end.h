// What the decoders share: how a decoding ended, and how far it has read.
#ifndef DROVEL_DECODE_END_H
#define DROVEL_DECODE_END_H

#include <cstdint>

// stopped: by the sink; cut: the file ends inside a stream; noMemory: a
// limit of the process, not of the file.
enum class DecodeEnd { end, stopped, damaged, cut, noMemory };

// How far into the file this process has read (any thread; a mapping notes it).
uint64_t decodeReadOffset();
void noteReadOffset(uint64_t offset);

// The errno of the first read that failed (0: none); it ends the data.
int decodeReadError();
void noteReadError(int error);

#endif
