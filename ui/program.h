#pragma once
// The program as start-up builds it: the shared services first (clock,
// generator, placement, boxes, error reporter, key hook, speech for screen
// readers, the records), then the worksheet (the main window, centred while
// it is created), then the game window, hidden and owned by the worksheet.
// Everything lives until the program ends; members are destroyed in
// reverse, so the windows go before the services they were handed.
#include "core/clock.h"
#include "core/random.h"
#include "platform/announcer.h"
#include "platform/boxes.h"
#include "platform/errors.h"
#include "platform/keyhook.h"
#include "platform/placement.h"
#include "platform/systemclock.h"
#include "service/recordsservice.h"
#include "ui/recordscommands.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <memory>

class PaperMenu;
class TopicMenu;

/// What the program shows its boxes with and tells the time by; tests put
/// recorders and fake clocks here. No presenter: the real box.
struct ProgramServices {
    /// The program's one clock.
    std::shared_ptr<kousuan::ProgramClock> clock = std::make_shared<kousuan::platform::SystemClock>();
    kousuan::platform::BoxPresenter errorBox;
    kousuan::platform::BoxPresenter messageBox;
    /// Where and how records are kept; no file, no records.
    RecordsSetup records;
    /// The folder of the program's modules (the records' store, printing);
    /// empty: where the program finds its own.
    QString modules;
    /// Asks where an export goes; empty is the standard save dialog.
    RecordsCommands::AskSaveFile askSaveFile;
    /// How quickly the screen reader talks, which the speech rules time by.
    kousuan::SpeakingPace speakingPace = kousuan::platform::kScreenReaderPace;
};

/// How screen readers see our windows, indicators, line edits and speech
/// channels. Installed before any window exists: a control asked about
/// earlier would keep the toolkit's own description for good.
struct AccessibleFactories {
    AccessibleFactories();
};

struct Program {
    explicit Program(ProgramServices services = {});

    /// Shows the worksheet, where it was centred.
    void show() { placement.show(form1); }

    AccessibleFactories accessibleFactories;
    std::shared_ptr<kousuan::ProgramClock> clock; // every service below tells the time by it
    kousuan::Random random;
    kousuan::platform::Placement placement;
    kousuan::platform::Boxes boxes;
    kousuan::platform::ErrorReporter errors;
    kousuan::platform::KeyHook keys;
    kousuan::platform::Announcer announcer; // what screen readers are told
    RecordsService records;               // outlives the windows that show it
    TForm1 form1;
    TForm2* form2; // deleted with the worksheet
    kousuan::Random paperRandom; // topics and printed sheets draw from this one
    TopicMenu* topics;           // deleted with the worksheet
    PaperMenu* paper;            // deleted with the worksheet
    RecordsCommands* recordsCommands; // deleted with the worksheet
};
