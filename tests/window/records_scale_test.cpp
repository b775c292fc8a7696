// Five years of daily practice for fifty pupils: the record window and the
// export of every pupil give the right results over a file of that size.
// How long they take is bench/records_scale_bench.cpp's to measure.
#include "tests/window/records_at_scale.h"
#include "tests/window/recorder.h"
#include "ui/program.h"
#include "ui/recordswindow.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace kousuan;
using namespace kousuan::test_support;

class RecordsAtScale : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        file = dir->filePath(QStringLiteral("records.sqlite"));
        fillFiveYears(file.toStdString());
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    void SetUp() override
    {
        auto clock = test_support::BoxRecorder::systemTimed(0);
        clock->wallAt = [] { return records::Moment{std::int64_t{kScaleLastDay} * 86'400'000, kScaleLastDay, "x"}; };
        ProgramServices services = boxes.services(clock);
        services.records.file = file;
        services.askSaveFile = [](QWidget*, const QString&) { return dir->filePath(QStringLiteral("all.csv")); };
        program = std::make_unique<Program>(std::move(services));
        program->recordsCommands->start();
        program->records.choosePupil(scalePupilName(kScalePupils / 2));
    }
    QAction* command(const QString& text)
    {
        for (QAction* action : program->form1.actions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << "no command " << text.toStdString();
        return nullptr;
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString file;
    BoxRecorder boxes;
    std::unique_ptr<Program> program;
};

TEST_F(RecordsAtScale, TheRecordWindowShowsThePupilsLastDays)
{
    command(QStringLiteral("练习记录"))->trigger();
    auto* window = program->form1.findChild<RecordsWindow*>();
    ASSERT_NE(nullptr, window);
    QApplication::processEvents(); // the show and the first paint
    QTableWidget& days = window->dayTable();
    EXPECT_EQ(QStringLiteral("12月15日"), days.item(0, 0)->text());
    // The last day is odd-numbered in the five years: a game, no worksheet.
    EXPECT_EQ(QStringLiteral("0"), days.item(0, 1)->text());
    EXPECT_EQ(QStringLiteral("1"), days.item(1, 1)->text());
    EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join(u'\n').toStdString();
}

TEST_F(RecordsAtScale, EveryPupilsEverySessionIsExported)
{
    command(QStringLiteral("全部学生…"))->trigger();
    QFile csv(dir->filePath(QStringLiteral("all.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(kScalePupils * kScaleDays + 1, csv.readAll().count("\r\n"));
    EXPECT_TRUE(boxes.errors.isEmpty()) << boxes.errors.join(u'\n').toStdString();
}

} // namespace
