#pragma once
// Whole-file reads and atomic writes.
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

// Writes the bytes to a new file beside `path`, then renames it over `path`, so readers
// see either the old file or the complete new one; the file and its folder are synced.
// The new file takes the mode the process's umask gives (read once at start). False with
// the system's reason in *error on failure; the old file is then untouched, unless only
// the sync of the folder failed after the rename.
bool write_file_atomic(const std::string &path, const void *data, size_t size, std::string *error);
bool write_file_atomic(const std::string &path, const std::string &text, std::string *error);
// The same, where `may_replace` is asked once the new file is complete, just before it
// takes the place of the old one: false leaves the old file (the new one is removed) and
// the call returns true. Lets writers on several threads keep the newest text in place.
bool write_file_atomic(const std::string &path, const std::string &text, std::string *error,
                       const std::function<bool()> &may_replace);

// Reads a whole regular file of at most `max_size` bytes. False with a reason in *error;
// another kind of file is refused without waiting ("not a regular file: <path>").
bool read_whole_file(const std::string &path, std::string *out, std::string *error,
                     size_t max_size = size_t(256) << 20);

// Opens a regular file for reading (links followed), without waiting: a named pipe would
// hold a plain open until a writer came. Null with a reason in *error otherwise
// ("not a regular file: <path>" for a pipe, a device or a folder).
FILE *open_regular_file(const std::string &path, std::string *error);

// Something exists at the path and it is not a folder.
bool is_existing_file(const std::string &path);

// Something exists at the path (links followed) that is neither a regular file nor a
// folder: a named pipe, a device or a socket, which no reader opens.
bool is_special_file(const std::string &path);

// Any entry of the file system at the path: a file, a folder, a link (even a dangling one).
bool path_entry_exists(const std::string &path);
