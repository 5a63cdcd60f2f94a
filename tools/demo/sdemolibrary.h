#pragma once

#include <QString>

// The demo's own library: a few grooves made like the pedal's demo loops, kept as
// files beside it, and a LoopList holding them, so the first look is not at an
// empty window. Works on the library of the current home folder.
class SDemoLibrary
{
public:
    // Creates the library when it holds no loops yet; files go into folder. False
    // when the library or a file cannot be written.
    static bool populate(const QString& folder);
    // The LoopList the demo library starts with.
    static QString loopListName();
};
