#pragma once
// A console job's stop, heard wherever the job is. FFmpeg hears a stop only between its
// reads, and some of its loops read nothing for tens of seconds (a seek over a large index):
// a job that has not ended 1.5 s after a stop signal, and has written nothing yet, is ended
// by the watch. It removes the temporary files, prints the stop's lines and ends the program
// with the stop's status, 3.

// Starts the watch, once; a stop signal then wakes it (cmd_stop_watch_wake).
void cmd_stop_watch_start();
// A stop signal came: safe in a signal handler.
void cmd_stop_watch_wake();
// The job writes its outputs or ends by itself: its stop is its own from now on. Returns
// at once where no watch runs; never returns once the watch has ended the program.
void cmd_stop_watch_hold();
// The job has printed "Received stop signal": the watch does not print it again.
void cmd_stop_watch_received_said();
