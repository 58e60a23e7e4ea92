#pragma once

// A stop asked for by SIGINT, SIGTERM or SIGHUP. The handler only records the signal (and
// wakes the event loop through a pipe); long-running work such as an extraction polls
// raised() between blocks and ends early, so the clean-up runs and nothing stays on disk.
namespace StopRequest {

// Installs the handler for SIGINT, SIGTERM and SIGHUP (once; later calls do nothing) and
// ignores SIGPIPE, so a closed output pipe does not end the program.
void install();

// The read end of a non-blocking pipe that receives a byte per signal, or -1 before install().
int wakeFd();

// Whether a stop signal arrived, and which (0 when none).
bool raised();
int signal();

// Records 'signal' as the handler does (tests use it to stand in for a delivered signal).
void raise(int signal);
// Forgets a recorded stop (tests).
void clear();

} // namespace StopRequest
