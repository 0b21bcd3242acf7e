// What the decoders share (decode.h, bzip2_parallel.h): how a decoding
// ended, and how far into the file it has read, for the progress report.
#ifndef DROVEL_DECODE_END_H
#define DROVEL_DECODE_END_H

#include <cstdint>

// end: the data ended where a stream ends; stopped: the sink said so;
// damaged: corrupt data; cut: the file ends inside a stream (a download cut
// short); noMemory: the decoder could not have the memory its format's
// least window needs (a limit of the process, not of the file).
enum class DecodeEnd { end, stopped, damaged, cut, noMemory };

// How far into the file the decoders have read in this process (from any
// thread); a decoder that reads by other means (a mapping) notes it.
uint64_t decodeReadOffset();
void noteReadOffset(uint64_t offset);

// The errno of the first read of the file that failed in this process (0:
// none); such a read ends the data as the file's end would.
int decodeReadError();
void noteReadError(int error);

#endif
