#pragma once

#include <QString>

// Loop names as they become file names. Every path built from a loop name or
// from a path the pedal supplies goes through these, so a name never reaches
// outside the folder it is meant for.

// The name without the characters | ? * < " : > + [ ] / and backslash, without
// control characters and without leading dots (so neither "." nor ".." nor a
// hidden file can come out), shortened to 200 bytes of UTF-8 so that the file
// names made from it fit every common file system. May be empty when nothing
// usable is left.
QString cleanLoopName(const QString& name);

// A name that no "*.wav" file directly in folder has yet (compared ignoring
// case): the trailing number counts up, two digits below 10 (Groove -> Groove01,
// Take9 -> Take10, Bass07 -> Bass08).
QString makeUniqueLoopName(const QString& name, const QString& folder);

// A relative path from outside (a device path) made safe to join below a folder:
// both separators split it, empty, "." and ".." parts are dropped and every part
// is cleaned with cleanLoopName. Parts are joined with '/'; may be empty.
QString cleanRelativePath(const QString& path);

// Whether path lies strictly inside folder once both are made absolute and
// "."/".." are resolved (no file needs to exist).
bool isInsideFolder(const QString& path, const QString& folder);
