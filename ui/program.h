#pragma once
// The program's windows as start-up creates them: the worksheet first (the
// main window, centred while it is created), then the game window, hidden and
// owned by the worksheet. Both live until the program ends.
#include "core/random.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

struct Program {
    explicit Program(kousuan::Random::Clock clock = kousuan::monotonicClockLow32);

    kousuan::Random random;
    TForm1 form1;
    TForm2* form2; // deleted with the worksheet
};
