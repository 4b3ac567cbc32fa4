#pragma once
// FFmpeg's own messages, which it writes to stderr unless told otherwise: a damaged clip
// makes its decoders warn about every packet, from many threads at once.

namespace kinoro::app {

// From now on FFmpeg's messages at warning level or above (and within the level FFmpeg is
// set to) go to the application's log (logLine), each line whole, as "FFmpeg [name]: text"
// with the name of the part that wrote it, and repeated lines collapsed with a count
// (RepeatedLines); nothing goes to stderr. FFmpeg may write a line in pieces, on any thread:
// each thread's pieces are joined up to the end of the line. Call it before FFmpeg is used.
void routeFfmpegLog();

}  // namespace kinoro::app
