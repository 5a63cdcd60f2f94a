#pragma once

// Code built for the plain instruction set (ours at its baseline, and the
// libraries we call) runs at half speed or worse while the upper halves of
// the wide vector registers hold data some earlier code left there: every
// instruction then waits on them. Long work in such code clears them first.
class SVectorState
{
public:
    // Clears the upper halves where the processor has them; nothing elsewhere.
    static void clearUpperHalves();
};
