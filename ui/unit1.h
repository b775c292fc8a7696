#pragma once
// The worksheet window: thirty problems with answer fields and indicators,
// the deal and grade buttons, and the game's settings with its start button.
#include "core/game.h"
#include "core/worksheet.h"

#include <QWidget>

#include <array>
#include <functional>

class QAccessibleInterface;
class QLabel;
class QLineEdit;
class QFrame;
class QPushButton;

namespace kousuan {
class Random;
namespace platform {
class Announcer;
class Placement;
class ErrorReporter;
}
} // namespace kousuan

class TForm2;
class WorksheetMenu;

/// The roles a screen reader is told for both windows and the indicators;
/// start-up installs it as an accessibility factory.
QAccessibleInterface* accessibleFor(const QString& className, QObject* object);

class TForm1 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 824;
    static constexpr int kClientHeight = 671;

    /// Errors its buttons raise go to `errors`; what a screen reader is to
    /// say goes to `announcer`.
    TForm1(kousuan::Random& random, kousuan::platform::ErrorReporter& errors, kousuan::platform::Announcer& announcer,
           kousuan::platform::Placement& placement);

    /// The game window this worksheet starts games in.
    void setGameWindow(TForm2* form2) { form2_ = form2; }

    /// Texts of Edit31, Edit32 and Edit33 as they stand now.
    kousuan::GameSettings settings() const;
    /// Edit32, which the game reads at every fall step and every Enter.
    const QLineEdit& countSetting() const { return *Edit32; }

    void FormCreate();
    void Button1Click(); // deal
    void Button2Click(); // grade
    void Button4Click(); // start a game

    // -- beyond the design: reached from the context menu, never changing the
    //    window's controls or the generator's sequence

    /// The context menu that the commands beyond the worksheet go into.
    WorksheetMenu& menu() { return *menu_; }
    /// What "出题" deals with: the design's deal from the program's generator
    /// unless replaced (a topic's deal draws from a generator of its own).
    using Dealer = std::function<kousuan::DealOutcome(kousuan::Worksheet&)>;
    void setDealer(Dealer dealer) { dealer_ = std::move(dealer); }
    /// Puts a deal made elsewhere (the mistakes book) on the sheet, spoken and
    /// reported like one of "出题".
    void showDeal(const kousuan::DealOutcome& deal);
    /// The problems rows 1..30 show now.
    std::array<std::string, kousuan::kWorksheetRows> problems() const;
    /// Told of every deal and grading, after the sheet shows it.
    void setOnDealt(std::function<void(const kousuan::DealOutcome&)> then) { onDealt_ = std::move(then); }
    void setOnGraded(std::function<void(const kousuan::GradeOutcome&)> then) { onGraded_ = std::move(then); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void bindRows();
    void showIndicator(int row, bool right); // Panel n: clLime or clRed
    /// Each answer field tells a screen reader its grade.
    void describeGrades();

    kousuan::Random& random_;
    kousuan::platform::ErrorReporter& errors_;
    kousuan::platform::Announcer& announcer_;
    kousuan::platform::Placement& placement_;
    TForm2* form2_ = nullptr;
    WorksheetMenu* menu_ = nullptr;
    Dealer dealer_;
    std::function<void(const kousuan::DealOutcome&)> onDealt_;
    std::function<void(const kousuan::GradeOutcome&)> onGraded_;
    std::array<QLabel*, kousuan::kWorksheetRows> labels_{};
    std::array<QLineEdit*, kousuan::kWorksheetRows> edits_{};
    std::array<QFrame*, kousuan::kWorksheetRows> panels_{};
    QLineEdit* Edit31 = nullptr;
    QLineEdit* Edit32 = nullptr;
    QLineEdit* Edit33 = nullptr;
};
