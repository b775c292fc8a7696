// Every setting field against texts a pupil or teacher might leave in it: the
// program shows a clear error for what is not a whole number and keeps
// everything it had done before that point.
#include "platform/errors.h"
#include "platform/timer.h"
#include "tests/window/recorder.h"
#include "ui/program.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

struct Text {
    const char* name; // of the table row
    const char* text;
    bool whole;      // converts to a whole number
    int value;       // its value when it does
};

// Leading blanks are skipped but trailing ones are not, and both $ and 0x introduce hexadecimal,
// so "$10" is 16 and "0x1F" is 31. 2147483648 is one more than a signed 32-bit integer holds.
const Text kTexts[] = {
    {"Letters", "abc", false, 0},
    {"Empty", "", false, 0},
    {"BlanksOnly", "   ", false, 0},
    {"LeadingBlank", " 5", true, 5},
    {"TrailingBlank", "5 ", false, 0},
    {"DollarHex", "$10", true, 16},
    {"ZeroXHex", "0x1F", true, 31},
    {"AboveInt32", "2147483648", false, 0},
    {"Negative", "-1", true, -1},
    {"FullWidthDigits", "１２", false, 0},
    {"ChineseNumeral", "三", false, 0},
    {"Decimal", "4.5", false, 0},
};

// Google Test calls this to show the text in a failure; without it the struct would be printed as
// bytes.
void PrintTo(const Text& t, std::ostream* os)
{
    *os << '"' << t.text << '"';
}

class SettingsInput : public ::testing::TestWithParam<Text> {
protected:
    kousuan::test_support::BoxRecorder boxes;
    Program program{boxes.services()};
    TForm2& form2 = *program.form2;

    QLineEdit* edit(int n) const
    {
        return program.form1.findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(n));
    }
    QString caption(int n) const { return form2.findChild<QLabel*>(QStringLiteral("Label%1").arg(n))->text(); }
    kousuan::platform::Timer* timer(int n) const
    {
        return form2.findChild<kousuan::platform::Timer*>(QStringLiteral("Timer%1").arg(n));
    }
    void start() { program.form1.findChild<QPushButton*>("Button4")->click(); }
    // The complete list of error boxes expected: none for a whole number, otherwise one that
    // quotes the text untrimmed, as in "'5 ' is not a valid integer value."
    QStringList errorFor(const Text& t) const
    {
        if (t.whole)
            return {};
        return {QStringLiteral("'%1' is not a valid integer value.").arg(QString::fromUtf8(t.text))};
    }
};

TEST_P(SettingsInput, SpeedFailsAfterTheProblemsAreDealt)
{
    const Text t = GetParam();
    edit(31)->setText(QString::fromUtf8(t.text));
    start();
    EXPECT_EQ(errorFor(t), boxes.errors);
    EXPECT_TRUE(form2.isVisible());
    EXPECT_EQ("0+17=", caption(1));
    EXPECT_EQ("60", caption(14));
    EXPECT_TRUE(timer(3)->enabled());
    EXPECT_EQ(t.whole, timer(1)->enabled());
    // A failed conversion leaves the interval at 300. For -1 the cast wraps to 4294967295, and the
    // timer must hold that same value.
    EXPECT_EQ(t.whole ? static_cast<std::uint32_t>(t.value) : 300u, timer(1)->interval());
}

TEST_P(SettingsInput, CountFailsBeforeAnyProblemIsDealt)
{
    const Text t = GetParam();
    edit(32)->setText(QString::fromUtf8(t.text));
    start();
    EXPECT_EQ(errorFor(t), boxes.errors);
    EXPECT_TRUE(form2.isVisible());
    EXPECT_EQ("60", caption(14));
    EXPECT_TRUE(timer(3)->enabled());
    EXPECT_EQ(t.whole, timer(1)->enabled());
    // -1 converts but deals nothing, so the label keeps its starting caption. Label 10 starts as
    // "Label1" too: a count of 5 leaves it so, while 16 and 31 replace it.
    EXPECT_EQ(t.whole && t.value >= 1 ? "0+17=" : "Label1", caption(1));
    // A count above ten plays all ten labels.
    EXPECT_EQ(t.whole && t.value >= 10, caption(10) != "Label1");
}

TEST_P(SettingsInput, TimeIsShownAsTypedAndFailsAtTheFirstCountdownTick)
{
    const Text t = GetParam();
    edit(33)->setText(QString::fromUtf8(t.text));
    start();
    EXPECT_TRUE(boxes.errors.isEmpty());
    EXPECT_EQ(QString::fromUtf8(t.text), caption(14));
    EXPECT_TRUE(timer(1)->enabled());

    // Going through errors.run puts a failed conversion into boxes.errors, where the next check
    // looks for it.
    program.errors.run([&] { form2.Timer3Timer(); });
    EXPECT_EQ(errorFor(t), boxes.errors);
    // "$10" counts down to 15 and "-1" to -2, while a text that fails stays as typed.
    EXPECT_EQ(t.whole ? QString::number(t.value - 1) : QString::fromUtf8(t.text), caption(14));
    EXPECT_TRUE(timer(3)->enabled()); // a failing countdown stays on
}

// Test names may hold only letters, digits and underscores, so the row's name is used and not its
// text.
INSTANTIATE_TEST_SUITE_P(Texts, SettingsInput, ::testing::ValuesIn(kTexts), [](const auto& info) {
    return std::string(info.param.name);
});

} // namespace
