#pragma once
// The exit status of every command-line tool, as the README lists it. Bad
// input (2) ends a run before anything is written. Otherwise a failed write
// (3) outweighs an interruption (130), which outweighs sheets not read (1).
namespace kestrelo {

inline constexpr int kExitOk = 0;            // everything read and written
inline constexpr int kExitNotAllRead = 1;    // some sheets, pictures or frames not read
inline constexpr int kExitBadInput = 2;      // usage, or an input file that is unfit
inline constexpr int kExitWriteFailed = 3;   // an output could not be written
inline constexpr int kExitNoDemoData = 4;    // --demo without the demo exam built
inline constexpr int kExitInterrupted = 130; // SIGINT or SIGTERM

}  // namespace kestrelo
