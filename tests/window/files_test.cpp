// Saving files whole, with real files: a real full disk and a read-only one
// (a small tmpfs in a mount namespace the test makes for a child), a real
// file-size limit (set in a child), through the program's own commands.
#include "paper/pdf.h"
#include "platform/savefile.h"
#include "records/sqlitestore.h"
#include "tests/window/recorder.h"
#include "ui/program.h"
#include "ui/papermenu.h"
#include "ui/topicmenu.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kousuan::platform::saveWhole;

constexpr char kChildVariable[] = "KOUSUAN_FILES_CHILD";
constexpr int kChildTimeoutMs = 60'000;
// Small enough to fill at once, large enough for the old file.
constexpr char kDiskSize[] = "size=64k";
// Below one sheet's PDF (about 12 kB), above the old file.
constexpr rlim_t kFileSizeLimit = 8 * 1024;
const QByteArray kOldBytes = QByteArray("%PDF-1.4 an earlier sheet\n").repeated(40); // 1,040 bytes

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(bytes.size(), file.write(bytes));
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool inChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

// Runs the current test again in a child, in a mount namespace of its own
// when `privateMounts`, and checks how it ended; the child runs the body.
void runInChild(bool privateMounts)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QStringList arguments{QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())};
    // The test program as it was started: under qemu-user the program's own
    // path names the emulator, not the test.
    QString program = QFileInfo(QCoreApplication::arguments().constFirst()).absoluteFilePath();
    if (privateMounts) {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            GTEST_SKIP() << "no unshare (util-linux) to make a mount namespace with";
        QStringList namespaces{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private")};
        if (geteuid() != 0)
            namespaces.prepend(QStringLiteral("--map-root-user")), namespaces.prepend(QStringLiteral("--user"));
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(unshare, namespaces + QStringList{QStringLiteral("true")});
        if (!probe.waitForFinished(kChildTimeoutMs) || probe.exitStatus() != QProcess::NormalExit
            || probe.exitCode() != 0) {
            GTEST_SKIP() << "no mount namespace of the test's own may be made here: " << probe.readAll().toStdString();
        }
        arguments = namespaces + QStringList{program} + arguments;
        program = unshare;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(program, arguments);
    // qemu-user refuses the clone flags Qt starts a process with.
    if (!child.waitForStarted(kChildTimeoutMs))
        GTEST_SKIP() << "no child process can be started here: " << child.errorString().toStdString();
    const bool finished = child.waitForFinished(kChildTimeoutMs);
    if (!finished)
        child.kill(), child.waitForFinished();
    const std::string output = child.readAll().toStdString();
    EXPECT_TRUE(finished) << output;
    if (child.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "the child was ended by signal " << child.exitCode() << ":\n" << output;
        return;
    }
    if (output.find("[  SKIPPED ] 1 test") != std::string::npos)
        GTEST_SKIP() << output;
    EXPECT_EQ(0, child.exitCode()) << output;
    EXPECT_NE(std::string::npos, output.find("[  PASSED  ] 1 test.")) << output;
}

// A tmpfs of its own over a temporary folder, in the child's mount namespace.
class SmallDisk {
public:
    SmallDisk()
    {
        if (::mount("kousuan-test", folder_.path().toLocal8Bit().constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    kDiskSize) == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(folder_.path().toLocal8Bit().constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    QString path(const QString& name) const { return folder_.filePath(name); }
    QString folder() const { return folder_.path(); }

    /// Writes a filler file until the disk takes no more.
    bool fill() const
    {
        const int fd = ::open(QFile::encodeName(path(QStringLiteral("filler"))).constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        qint64 total = 0;
        ssize_t written = 0;
        while ((written = ::write(fd, block.constData(), static_cast<size_t>(block.size()))) > 0)
            total += written;
        const bool full = written < 0 && errno == ENOSPC && total > 0;
        ::close(fd);
        return full;
    }
    bool makeReadOnly() const
    {
        return ::mount(nullptr, folder_.path().toLocal8Bit().constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr)
               == 0;
    }

private:
    QTemporaryDir folder_;
    bool mounted_ = false;
    std::string error_;
};

// Answers the dialogs a command opens as a pupil would: the file to save or
// print to is `path`, and yes, it may replace the one there.
class DialogAnswerer {
public:
    explicit DialogAnswerer(QString path) : path_(std::move(path))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start(10);
    }

private:
    // Done from the event loop, not from the timer: a box the step opens
    // runs a loop of its own, in which this timer would not fire again.
    template <typename Step>
    static void later(QObject* on, Step step)
    {
        QTimer::singleShot(0, on, step);
    }

    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                later(yes, [yes] { yes->click(); });
        } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            // Typed, as selectFile() leaves a name field that has the focus alone.
            auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) {
                ADD_FAILURE() << "the file dialog has no name field";
                files->reject();
                return;
            }
            name->setText(path_);
            later(files, [files] { static_cast<QDialog*>(files)->accept(); }); // as its Save button does
        } else if (auto* print = qobject_cast<QDialog*>(modal); print && print->inherits("QPrintDialog")) {
            // Printing to a file is the last of the printers offered.
            auto* printers = print->findChild<QComboBox*>(QStringLiteral("printers"));
            auto* file = print->findChild<QLineEdit*>(QStringLiteral("filename"));
            auto* buttons = print->findChild<QDialogButtonBox*>();
            if (!printers || !file || !buttons) {
                ADD_FAILURE() << "the print dialog has no printer list, file name or buttons";
                print->reject();
                return;
            }
            printers->setCurrentIndex(printers->count() - 1);
            file->setText(path_);
            QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
            later(ok, [ok] { ok->click(); });
        }
    }

    QString path_;
    QTimer timer_;
};

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The machine's printers, if any, stay out of it: only a print to a file is offered.
        qputenv("CUPS_SERVER", QFile::encodeName(noCups_.filePath(QStringLiteral("cups.sock"))));
    }

    void start()
    {
        ProgramServices services = boxes.services();
        services.records.file = records.filePath(QStringLiteral("records.sqlite"));
        program = std::make_unique<Program>(std::move(services));
        program->topics->start();
        program->paper->start();
        program->recordsCommands->start();
    }
    // Runs a command of the worksheet's menu with its dialogs answered.
    void run(const QString& command, const QString& path)
    {
        QAction* found = nullptr;
        for (QAction* action : program->form1.actions())
            if (action->text() == command)
                found = action;
        ASSERT_NE(nullptr, found) << command.toStdString();
        DialogAnswerer answerer(path);
        found->trigger();
    }
    std::string row(int n) const
    {
        return program->form1.findChild<QLabel*>(QStringLiteral("Label%1").arg(n))->text().toStdString();
    }

    QTemporaryDir noCups_;
    QTemporaryDir records;
    kousuan::test_support::BoxRecorder boxes;
    std::unique_ptr<Program> program;
};

const QString kSavePdf = QStringLiteral("保存为PDF…");
const QString kPrint = QStringLiteral("打印…");
const QString kExport = QStringLiteral("当前学生…");

// A save replaces the file whole, through a link, keeping the file's mode,
// and leaves nothing beside it.
TEST(SaveWhole, ReplacesTheFileWholeThroughItsLinkKeepingItsMode)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("口算练习.csv"));
    const QString link = folder.filePath(QStringLiteral("link.csv"));
    write(file, kOldBytes);
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(QFile::link(file, link));

    const QByteArray bytes = QByteArray("日期,题目\n").repeated(1000);
    EXPECT_EQ(std::nullopt, saveWhole(link, bytes));
    EXPECT_EQ(bytes, readAll(file));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup,
              QFile::permissions(file) & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
    EXPECT_EQ(QStringList({"link.csv", "口算练习.csv"}), entries(folder.path()));

    EXPECT_EQ(std::nullopt, saveWhole(file, {})); // an empty file is a file too
    EXPECT_EQ(0, QFileInfo(file).size());
}

// A save that cannot be made says which file and why in Chinese, with the
// system's text as a detail, and leaves the folder as it was.
TEST(SaveWhole, AFailureNamesTheFileAndWhyInChinese)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("已有.csv")));
    struct Case {
        QString path;
        const char* reason;
    };
    const Case cases[] = {
        {folder.filePath(QStringLiteral("没有的文件夹/记录.csv")), "文件夹不存在"},
        {folder.filePath(QString(300, u'长') + QStringLiteral(".csv")), "文件名太长"}, // fails at the move
        {folder.filePath(QStringLiteral("已有.csv")), "已有同名的文件夹"},
    };
    for (const auto& c : cases) {
        const auto message = saveWhole(c.path, "1+1=,2\n");
        ASSERT_TRUE(message) << c.reason;
        EXPECT_TRUE(message->startsWith(QStringLiteral("无法保存文件“%1”：").arg(QDir::toNativeSeparators(c.path))))
            << message->toStdString();
        EXPECT_TRUE(message->contains(QString::fromUtf8(c.reason))) << message->toStdString();
        EXPECT_TRUE(message->contains(QStringLiteral("（系统提示："))) << message->toStdString();
        EXPECT_EQ(QStringList({"已有.csv"}), entries(folder.path())) << c.reason;
    }
}

// A print to a file is the sheet and its key, whole, over the file there.
TEST_F(FilesTest, APrintToAFileGivesTheSheetAndItsKeyOverTheOldFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("打印.pdf"));
    write(path, kOldBytes);
    start();
    run(kPrint, path);
    EXPECT_EQ(QStringList(), boxes.errors);
    const QByteArray pdf = readAll(path);
    EXPECT_TRUE(pdf.startsWith("%PDF-")) << pdf.left(40).toStdString();
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    EXPECT_EQ(2, pdf.count("/Type /Page\n")); // the sheet and its key
    EXPECT_EQ(QStringList({"打印.pdf"}), entries(folder.path()));
}

// On a full disk and on a read-only one, saving and printing to a file leave
// the old file as it was and nothing beside it, and say why once.
TEST_F(FilesTest, AFileThatCannotBeWrittenLeavesTheOldOneAndSaysWhyOnce)
{
    if (!inChild())
        return runInChild(true);
    enum class Disk { Full, ReadOnly };
    struct Case {
        const char* name;
        Disk disk;
        QString command;
        const char* reason;
        const char16_t* file = u"口算练习.pdf";
    };
    // Qt's print dialog itself turns down a file on a read-only disk.
    const Case cases[] = {
        {"save, full", Disk::Full, kSavePdf, "磁盘已满"},
        {"print to file, full", Disk::Full, kPrint, "磁盘已满"},
        {"save, read-only", Disk::ReadOnly, kSavePdf, "没有写入权限"},
        {"export, full", Disk::Full, kExport, "磁盘已满", u"练习记录.csv"},
    };
    start();
    for (const auto& c : cases) {
        SmallDisk disk;
        if (!disk.mounted())
            GTEST_SKIP() << "no tmpfs may be mounted here: " << disk.error();
        const QString path = disk.path(QString::fromUtf16(c.file));
        write(path, kOldBytes);
        ASSERT_TRUE(c.disk == Disk::Full ? disk.fill() : disk.makeReadOnly()) << c.name;
        const QStringList before = entries(disk.folder());
        boxes.errors.clear();

        run(c.command, path);
        ASSERT_EQ(1, boxes.errors.size()) << c.name << ": " << boxes.errors.join(u'\n').toStdString();
        const QString& message = boxes.errors[0];
        EXPECT_TRUE(message.contains(QStringLiteral("“%1”").arg(path))) << c.name << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.reason))) << c.name << ": " << message.toStdString();
        EXPECT_EQ(kOldBytes, readAll(path)) << c.name;
        EXPECT_EQ(before, entries(disk.folder())) << c.name;
    }
}

// Past the file-size limit a save and a record fail as on a full disk, and
// the program lives on with its sheet.
TEST_F(FilesTest, PastTheFileSizeLimitTheProgramLivesAndSaysTheDiskIsFull)
{
    if (!inChild())
        return runInChild(false);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("口算练习.pdf"));
    write(path, kOldBytes);
    start();
    program->form1.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    const std::string first = row(1);

    kousuan::platform::keepRunningAtFileSizeLimit(); // as start-up does
    const rlimit limit{kFileSizeLimit, kFileSizeLimit};
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
    run(kSavePdf, path);
    ASSERT_EQ(1, boxes.errors.size()) << boxes.errors.join(u'\n').toStdString();
    EXPECT_TRUE(boxes.errors[0].contains(QStringLiteral("磁盘已满"))) << boxes.errors[0].toStdString();
    EXPECT_EQ(kOldBytes, readAll(path));
    EXPECT_EQ(QStringList({"口算练习.pdf"}), entries(folder.path()));
    EXPECT_EQ(first, row(1));

    // The records' store, as grading writes it.
    using kousuan::records::StoreError;
    kousuan::records::WorksheetRecord sheet;
    sheet.at = {1'700'000'000'000, 20000, "2027-01-04 08:00:00"};
    for (int n = 0; n < 30; ++n)
        sheet.rows.push_back({std::to_string(n % 20) + "+1=", "1", n % 3 == 0});
    try {
        kousuan::records::SqliteStore store(folder.filePath(QStringLiteral("records.db")).toStdString());
        store.addPupil("小红");
        for (int n = 0; n < 10'000; ++n)
            store.record("小红", sheet);
        ADD_FAILURE() << "the store grew past the limit";
    } catch (const StoreError& error) {
        EXPECT_EQ(StoreError::Kind::Full, error.kind) << error.what();
    }
}

} // namespace
