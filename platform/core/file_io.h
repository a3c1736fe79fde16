#pragma once
// Checked stdio operations on an open stream. A failure throws ProcessError with the
// operation's fixed text and the system's reason (strerror of errno) where it has room
// for one. "File read error" stays exact, its reason in the debug line only; a write
// failure begins with "Error file write", and names the file and the reason when the
// caller gives the file's name (a user must learn that the disk is full).
// Writes are seen to fail only on an unbuffered stream (setvbuf _IONBF) or at flush.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/core/file_identity.h"

// fopen(path, "rb") for a regular file (links followed). The file is opened without
// waiting and checked before it is read: a named pipe would hold a plain open until a
// writer came, a device could act on it. Another kind of file throws "Not a regular
// file : <path>"; an open that fails gives nullptr with errno set, as fopen does. With a
// known `expected`, the file opened must be that one, or FileChangedError is thrown.
FILE *file_open_regular(const char *path, const FileIdentity *expected = nullptr);

// An offset of 2^63 - 1 or more throws "Seek from start error (offset > LONG_MAX) : ...";
// a failing seek "Seek from start error (return != 0) : <ret>. Offset from start : <offset>. <reason>".
void file_seek_from_start(FILE *file, uint64_t offset);
// A failing seek throws "Seek to end of file error (return != 0) : <ret>. <reason>".
void file_seek_to_end(FILE *file);
// The stream position; a failure throws "Can't get file size : Ftell return <pos>. Error : <errno>. <reason>".
uint64_t file_tell(FILE *file);
// Seeks to offset (as file_seek_from_start) and reads exactly length bytes into buffer;
// fewer prints "Nb bytes read request : <length>. Nb bytes read : <count>. <reason>" and
// throws "File read error".
void file_read_at(FILE *file, void *buffer, uint64_t offset, uint64_t length);
// Writes exactly length bytes at the stream position (a null stream writes none); fewer
// prints "Number of bytes to write : <length>. Number bytes write : <count>. <reason>"
// (debug line) and throws "Error file write", or with `name` "Error file write : <name> :
// <reason>".
void file_write_checked(FILE *file, const void *data, uint64_t length, const char *name = nullptr);
// Throws "Error file write : <name> : <strerror(err)>" ("Unknown error" for 0).
[[noreturn]] void throw_file_write_error(const std::string &name, int err);
