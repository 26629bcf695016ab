#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <fcntl.h>
#include <sys/stat.h>

#include "base/Errors.h"
#include "generate/BrowserLauncher.h"
#include "generate/Generation.h"
#include "generate/PageBuilder.h"
#include "generate/PageImage.h"
#include "project/ProjectSession.h"
#include "support/HostileFiles.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"

namespace velmora {
namespace {

using test::ScriptedPrompter;

const QByteArray kLink = "http://credit.example/";

class GenerationTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(prompter.allAnswersUsed());
        QDir::setCurrent(originalDir);
    }

    // A new project of `pages` pages whose headings are "Page 1" ... and
    // whose image is a real file in the start-up directory.
    void makeProject(int type, int pages)
    {
        dir.write(QStringLiteral("splash1.jpg"), QByteArray("\xFF\xD8\xFF\xE0\r\n\0\x01", 8));
        session.newProject(type, true);
        for (int i = 0; i < pages; ++i) {
            if (i > 0) session.nextPage();
            fields.setText(TextField::Heading, "Page " + QByteArray::number(i + 1));
            fields.setText(TextField::LinkName, "link" + QByteArray::number(i + 1));
        }
    }

    bool generate(bool autoName = true, bool messages = false)
    {
        return generator.GeneratePages(session, {.autoName = autoName,
                                                 .msgFolder = messages,
                                                 .msgFile = messages,
                                                 .creditLink = kLink,
                                                 .saveFirst = true},
                                       &written);
    }

    void goTo(int index)
    {
        session.storeCurrentPage();
        session.showPage(index);
    }

    QString out(const char* name) const
    {
        return dir.file(QStringLiteral("Project1/") + QString::fromLatin1(name));
    }

    // What the page file of page `index` must hold, built from its record.
    QByteArray expectedFile(int index)
    {
        MemoryPageFields shown;
        ShowPage(session.project().pages[index], shown, session.projectType(), index,
                 session.project().pages.size());
        return BuildPage(shown, session.projectType(), kLink).join("\r\n") + "\r\n";
    }

    QString originalDir = QDir::currentPath();
    test::TempDir dir;
    MemoryPageFields fields;
    ScriptedPrompter prompter;
    ProjectSession session{fields, prompter, dir.path()};
    PageGenerator generator;
    QStringList written;
};

TEST_F(GenerationTest, AutoNamedPagesGoBesideTheProjectWithBackLinks)
{
    makeProject(0, 3);
    ASSERT_TRUE(generate());
    EXPECT_EQ(written, (QStringList{out("Project1b.htm"), out("Project1v.htm"), out("Project1o.htm")}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(test::readFile(written[i]), expectedFile(i));
    const auto& pages = session.project().pages;
    EXPECT_EQ(pages[1].text(TextField::PreviousLinkAddress), "Project1b.htm");
    EXPECT_EQ(pages[2].text(TextField::PreviousLinkAddress), "Project1v.htm");
    EXPECT_TRUE(test::readFile(out("Project1o.htm"))
                    .contains("<b><p align=\"center\"><a href=\"Project1v.htm\">Page 2</a></p></b>\r\n"));
    EXPECT_EQ(QFile::decodeName(pages[0].text(TextField::PageFolder)), out(""));
    EXPECT_EQ(test::readFile(out("splash1.jpg")), test::readFile(dir.file(QStringLiteral("splash1.jpg"))));
    EXPECT_EQ(fields.pageNo(), "Page: 3 of 3");  // the page current before is shown again
    EXPECT_EQ(test::readFile(dir.file(QStringLiteral("Project1.kpj"))).size(), 8 + 3 * 37600);
}

TEST_F(GenerationTest, TheTwoMessagesNameTheFolderAndEachFile)
{
    makeProject(1, 3);
    ASSERT_TRUE(generate(true, true));
    EXPECT_EQ(prompter.messages(),
              (QStringList{QStringLiteral("HTML files will be copied to the folder: ") + out(""),
                           QStringLiteral("Project1b.htm file has been created."),
                           QStringLiteral("Project1v.htm file has been created."),
                           QStringLiteral("Project1o.htm file has been created.")}));
    EXPECT_EQ(prompter.calls()[0].caption, QStringLiteral("Message"));
    EXPECT_EQ(prompter.calls()[0].icon, MessageIcon::Information);
}

TEST_F(GenerationTest, ASingleProjectNeverGetsBackLinks)
{
    makeProject(1, 2);
    ASSERT_TRUE(generate());
    EXPECT_EQ(session.project().pages[1].text(TextField::PreviousLinkAddress), "");
    EXPECT_FALSE(test::readFile(written[1]).contains("Project1b.htm"));
}

TEST_F(GenerationTest, NamesGivenByTheUserAreKeptAndEleventhPageIsVb)
{
    makeProject(0, 11);
    goTo(3);
    fields.setText(TextField::Edit2, "index");
    ASSERT_TRUE(generate());
    EXPECT_EQ(written[3], out("index.htm"));
    EXPECT_EQ(written[10], out("Project1vb.htm"));
    EXPECT_EQ(session.project().pages[4].text(TextField::PreviousLinkAddress), "index.htm");

    const QByteArray first = test::readFile(written[0]);
    written.clear();
    ASSERT_TRUE(generate());  // the same names again, files replaced
    EXPECT_EQ(written[10], out("Project1vb.htm"));
    EXPECT_EQ(test::readFile(written[0]), first);
}

TEST_F(GenerationTest, AMissingImageOrNoImageStillWritesThePage)
{
    makeProject(1, 2);
    fields.setText(TextField::Image, "");
    goTo(0);
    fields.setText(TextField::ImageSource, QFile::encodeName(dir.file(QStringLiteral("none.gif"))));
    ASSERT_TRUE(generate());
    EXPECT_EQ(written.size(), 2);
    EXPECT_FALSE(test::readFile(written[1]).contains("<img"));
}

TEST_F(GenerationTest, AnImageAlreadyInTheOutputFolderIsNotDestroyed)
{
    makeProject(1, 1);
    QDir().mkpath(out(""));
    const QByteArray image("\x89PNG\r\n\x1A\n\0\0", 10);
    test::writeFile(out("splash1.jpg"), image);
    fields.setText(TextField::ImageSource, QFile::encodeName(out("splash1.jpg")));
    ASSERT_TRUE(generate());
    EXPECT_EQ(test::readFile(out("splash1.jpg")), image);
}

TEST_F(GenerationTest, APageThatCannotBeWrittenStopsThereAndStaysShown)
{
    makeProject(1, 3);
    QDir().mkpath(out("Project1v.htm"));  // a folder where the second file goes
    try {
        generate();
        FAIL() << "no failure raised";
    } catch (const FileError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Cannot create file ") + out("Project1v.htm"));
    }
    EXPECT_EQ(written, QStringList{out("Project1b.htm")});
    EXPECT_EQ(fields.pageNo(), "Page: 2 of 3");
}

TEST_F(GenerationTest, SaveDialogsNameThePagesAndACancelStops)
{
    makeProject(0, 3);
    const QString chosen = dir.file(QStringLiteral("first.htm"));
    prompter.answerSaveFile(chosen).answerSaveFile(std::nullopt);
    EXPECT_FALSE(generate(false));
    EXPECT_EQ(written, QStringList{chosen});
    const auto dialogs = prompter.callsOf(ScriptedPrompter::Kind::SaveFile);
    ASSERT_EQ(dialogs.size(), 2);
    EXPECT_EQ(dialogs[0].request.title, QStringLiteral("Save File - 1 [Link Name: link1]"));
    EXPECT_EQ(dialogs[1].request.title, QStringLiteral("Save File - 2 [Link Name: link2]"));
    EXPECT_EQ(dialogs[0].request.filter, QStringLiteral("HTML Files (*.htm;  *.html)|*.htm; *.html"));
    EXPECT_TRUE(dialogs[0].request.confirmOverwrite);
    EXPECT_EQ(dialogs[1].request.initialPath, chosen);  // the dialog keeps the file chosen last
    EXPECT_EQ(fields.pageNo(), "Page: 3 of 3");
    EXPECT_TRUE(prompter.messages().isEmpty());
    EXPECT_FALSE(QFile::exists(out("Project1v.htm")));
}

TEST_F(GenerationTest, SaveDialogsLeaveTheWorkingFolderAlone)
{
    makeProject(0, 1);
    prompter.answerSaveFile(dir.file(QStringLiteral("first.htm")));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(generate(false));
    EXPECT_EQ(QDir::currentPath(), before);
    // The first dialog opens in the output folder, its file name empty.
    const auto dialogs = prompter.callsOf(ScriptedPrompter::Kind::SaveFile);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].request.initialPath, out(""));
}

TEST_F(GenerationTest, SaveDialogsAskOnlyForPagesWithoutFolderOrName)
{
    makeProject(0, 2);
    goTo(0);
    fields.setText(TextField::Edit2, "known");
    const QString second = dir.file(QStringLiteral("sub/second.htm"));
    QDir().mkpath(dir.file(QStringLiteral("sub")));
    prompter.answerSaveFile(second);
    ASSERT_TRUE(generate(false));
    // A name without a folder is written in the output folder, which
    // becomes its folder: PageFolder is always absolute.
    EXPECT_EQ(written, (QStringList{out("known.htm"), second}));
    EXPECT_TRUE(QFile::exists(out("known.htm")));
    EXPECT_EQ(QFile::decodeName(session.project().pages[0].text(TextField::PageFolder)), out(""));
    EXPECT_EQ(session.project().pages[1].text(TextField::PreviousLinkAddress), "known.htm");
    EXPECT_EQ(QFile::decodeName(session.project().pages[1].text(TextField::PageFolder)),
              dir.file(QStringLiteral("sub/")));
}

// Every file below the temporary folder with its modification time.
QMap<QByteArray, qint64> timesOf(const QString& root)
{
    QMap<QByteArray, qint64> times;
    const QByteArray base = QFile::encodeName(root) + '/';
    for (const QByteArray& relative : test::treeOf(QFile::encodeName(root))) {
        struct stat info {};
        ::lstat((base + relative).constData(), &info);
        times.insert(relative, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec);
    }
    return times;
}

void ageEverything(const QString& root)
{
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    const QByteArray base = QFile::encodeName(root) + '/';
    for (const QByteArray& relative : test::treeOf(QFile::encodeName(root)))
        ::utimensat(AT_FDCWD, (base + relative).constData(), old, AT_SYMLINK_NOFOLLOW);
}

TEST_F(GenerationTest, OnlyARecordGenerationChangesSetsTheChangeFlag)
{
    // Generation saves first and writes the names it gives straight into the
    // saved project file: nothing is left unsaved either way.
    makeProject(0, 3);
    ASSERT_TRUE(generate());  // names the pages: the records changed, on disk
    EXPECT_FALSE(session.changed());
    EXPECT_TRUE(session.project().pages.isVerbatim());
    ASSERT_TRUE(session.save());
    ASSERT_TRUE(generate());  // saves, then shows every page and changes none
    EXPECT_FALSE(session.changed());
    goTo(1);
    fields.setText(TextField::Edit2, "");  // a page that lost its name gets one back
    session.storeCurrentPage();
    ASSERT_TRUE(session.save());
    ASSERT_TRUE(generate());
    EXPECT_FALSE(session.changed());
    EXPECT_FALSE(session.project().pages.at(1).text(TextField::Edit2).isEmpty());
}

TEST_F(GenerationTest, RegeneratingAnUnchangedProjectWritesNothing)
{
    makeProject(0, 4);
    ASSERT_TRUE(generate());
    ageEverything(dir.path());
    const auto before = timesOf(dir.path());
    ASSERT_EQ(before.size(), 8);  // project, velmora image, folder, four pages, image copy

    written.clear();
    ASSERT_TRUE(generator.GeneratePages(
        session, {.autoName = true, .msgFolder = false, .msgFile = false, .creditLink = kLink, .saveFirst = false},
        &written));
    EXPECT_EQ(written.size(), 4);
    EXPECT_EQ(timesOf(dir.path()), before);

    // One page changed: that page alone is written again (the next page's
    // back link shows the name the previous page had when it was made).
    goTo(2);
    fields.setText(TextField::Heading, "Changed");
    ASSERT_TRUE(generator.GeneratePages(
        session, {.autoName = true, .msgFolder = false, .msgFile = false, .creditLink = kLink, .saveFirst = false},
        &written));
    const auto after = timesOf(dir.path());
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (it.key() == "Project1/Project1o.htm") {
            EXPECT_NE(after[it.key()], it.value()) << it.key().constData();
        } else if (it.key() != "Project1") {  // the folder's time follows its entries
            EXPECT_EQ(after[it.key()], it.value()) << it.key().constData();
        }
    }
}

TEST_F(GenerationTest, EachRunCopiesThePicturesAsTheyAreNow)
{
    makeProject(1, 3);
    ASSERT_TRUE(generate());
    EXPECT_EQ(test::readFile(out("splash1.jpg")), test::readFile(dir.file(QStringLiteral("splash1.jpg"))));

    // The picture changed between runs: the copy follows.
    const QByteArray changed = QByteArray("\xFF\xD8\xFF\xE1", 4) + "new picture";
    dir.write(QStringLiteral("splash1.jpg"), changed);
    ASSERT_TRUE(generate());
    EXPECT_EQ(test::readFile(out("splash1.jpg")), changed);

    // Under one name, the last page's picture is the one left, as when every
    // page copied its own.
    const QByteArray other = "\xFF\xD8\xFF\xDB other picture";
    dir.write(QStringLiteral("other.other"), other);
    goTo(1);
    fields.setText(TextField::ImageSource, QFile::encodeName(dir.file(QStringLiteral("other.other"))));
    ASSERT_TRUE(generate());
    EXPECT_EQ(test::readFile(out("splash1.jpg")), changed);
    goTo(2);
    fields.setText(TextField::ImageSource, QFile::encodeName(dir.file(QStringLiteral("other.other"))));
    ASSERT_TRUE(generate());
    EXPECT_EQ(test::readFile(out("splash1.jpg")), other);
}

TEST_F(GenerationTest, AFailedImageCopyLeavesTheOldCopyWholeAndIsToldOnce)
{
    makeProject(1, 3);
    ASSERT_TRUE(generate());
    const QByteArray copy = test::readFile(out("splash1.jpg"));
    ASSERT_FALSE(copy.isEmpty());
    // Now every page names a file that is no picture as its image.
    dir.write(QStringLiteral("notes.txt"), "ftp password: secret\n");
    for (int i = 0; i < 3; ++i) {
        goTo(i);
        fields.setText(TextField::ImageSource, QFile::encodeName(dir.file(QStringLiteral("notes.txt"))));
    }
    ASSERT_TRUE(generate());
    EXPECT_EQ(test::readFile(out("splash1.jpg")), copy);
    EXPECT_EQ(generator.skippedImages(),
              QStringList{QStringLiteral("Image skipped: %1 is not a GIF, JPEG, PNG or WebP picture")
                              .arg(dir.file(QStringLiteral("notes.txt")))});
    EXPECT_EQ(written.size(), 6);  // the pages are written all the same
}

TEST_F(GenerationTest, AnOutputFolderTooDeepForItsFieldIsRefusedBeforeAnythingIsWritten)
{
    // A project file deep enough that its folder path, ending in "/", needs
    // 260 bytes.
    const QString deep = dir.path() + u'/' + QString(257 - dir.path().size() - 1, u'd');
    ASSERT_TRUE(QDir().mkpath(deep));
    makeProject(1, 2);
    prompter.answerSaveFile(deep + QStringLiteral("/a.kpj"));
    session.saveAs();
    const QByteArrayList before = test::treeOf(QFile::encodeName(dir.path()));
    try {
        generator.GeneratePages(session, {.autoName = true, .msgFolder = false, .msgFile = false,
                                          .creditLink = kLink, .saveFirst = false});
        FAIL() << "no failure raised";
    } catch (const VelmoraError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Path too long: %1/a/ (a page record holds 259 bytes at most)")
                                .arg(deep));
    }
    EXPECT_EQ(test::treeOf(QFile::encodeName(dir.path())), before);
    EXPECT_EQ(session.project().pages[0].text(TextField::PageFolder), "");
}

TEST_F(GenerationTest, ColonsAndBackslashesAreOrdinaryCharactersOfAProjectName)
{
    makeProject(1, 1);
    for (const char* name : {"shop:v2.kpj", "blog:v2.kpj", "a\\b.kpj"}) {
        prompter.answerSaveFile(dir.file(QString::fromLatin1(name)));
        session.saveAs();
        fields.setText(TextField::Edit2, "");  // named after each project anew
        written.clear();
        ASSERT_TRUE(generate());
        const QString base = QString::fromLatin1(name).chopped(4);
        EXPECT_EQ(written, QStringList{dir.file(base + u'/' + base + QStringLiteral("b.htm"))});
    }
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("shop:v2"))).isDir());
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("blog:v2"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("v2"))));
}

TEST_F(GenerationTest, SaveDialogPagesNotStoredThroughTheFieldsStillEndInHtm)
{
    makeProject(0, 2);
    session.currentPage();  // page 2 shown
    fields.setText(TextField::Edit2, "plain");
    goTo(0);
    fields.setText(TextField::Edit2, "first.htm");
    session.storeCurrentPage();
    // A record from elsewhere: a name without extension, never shown and stored.
    session.project().pages.edit(1).setText(TextField::Edit2, "script.sh");
    session.project().pages.edit(1).setText(TextField::PageFolder, "");
    ASSERT_TRUE(generator.GeneratePages(
        session, {.autoName = false, .msgFolder = false, .msgFile = false, .creditLink = kLink, .saveFirst = false},
        &written));
    EXPECT_EQ(written, (QStringList{out("first.htm"), out("script.sh.htm")}));
    EXPECT_FALSE(QFile::exists(out("script.sh")));
    EXPECT_EQ(session.project().pages[1].text(TextField::Edit2), "script.sh.htm");
}

TEST(LauncherArgument, APathThatIsNotUtf8KeepsEveryByte)
{
    EXPECT_EQ(LauncherArgument("/w/site/p\xc3\xa4ge.htm"), QStringLiteral("/w/site/p\u00e4ge.htm"));
    EXPECT_EQ(LauncherArgument("/w/site/p\xff ge.htm"), QStringLiteral("file:///w/site/p%FF%20ge.htm"));
    EXPECT_EQ(LauncherArgument("http://v.example/a b"), QStringLiteral("http://v.example/a b"));
}

// A stand-in `xdg-open` on PATH that ends with a given code: 0 as when a
// browser shows the page, 3 as when xdg-open finds no browser, 4 as when the
// one it found fails. With none on PATH, nothing can be started.
class SystemLauncher : public ::testing::TestWithParam<int> {
protected:
    SystemLauncher() : oldPath_(qgetenv("PATH")) { qputenv("PATH", QFile::encodeName(bin_.path())); }
    ~SystemLauncher() override { qputenv("PATH", oldPath_); }

    void installXdgOpen(int exitCode) const
    {
        bin_.write(QStringLiteral("xdg-open"), "#!/bin/sh\nexit " + QByteArray::number(exitCode) + "\n");
        ::chmod(QFile::encodeName(bin_.file(QStringLiteral("xdg-open"))).constData(), 0755);
    }

    test::TempDir bin_;
    QByteArray oldPath_;
};

TEST_P(SystemLauncher, SaysSoWhenXdgOpenFindsNoBrowser)
{
    installXdgOpen(GetParam());
    QStringList told;
    SystemBrowserLauncher launcher([&told](const QString& text) { told << text; });
    ASSERT_TRUE(launcher.OpenInBrowser("/w/site/page.htm"));
    const QDeadlineTimer deadline(20'000);
    while (launcher.busy() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(launcher.busy());
    EXPECT_EQ(told, GetParam() == 0 ? QStringList()
                                    : QStringList{QStringLiteral(
                                          "No web browser could be started to show /w/site/page.htm.")});
}

INSTANTIATE_TEST_SUITE_P(ExitCodes, SystemLauncher, ::testing::Values(0, 3, 4));

TEST_F(SystemLauncher, WithoutXdgOpenNothingStarts)
{
    SystemBrowserLauncher launcher;
    EXPECT_THROW(ShowInBrowser(launcher, "/w/site/page.htm"), VelmoraError);
}

TEST(PageImage, PicturesAreKnownByTheirFirstBytes)
{
    for (QByteArrayView head : {QByteArrayView("GIF87a"), QByteArrayView("GIF89a\x01"),
                                QByteArrayView("\xFF\xD8\xFF\xE0"), QByteArrayView("\x89PNG\r\n\x1A\n"),
                                QByteArrayView("RIFF\0\0\0\0WEBPVP8 ", 16)})
        EXPECT_TRUE(looksLikePicture(head)) << head.toByteArray().toHex().constData();
    for (QByteArrayView head :
         {QByteArrayView(""), QByteArrayView("GIF8"), QByteArrayView("GIF90a"), QByteArrayView("\xFF\xD8\r\n"),
          QByteArrayView("\x89PNG\r\n"), QByteArrayView("RIFF\0\0\0\0WAVE", 12), QByteArrayView("RIFF\0\0\0\0WEB", 11),
          QByteArrayView("[FTP]\nPASSWORD="), QByteArrayView("-----BEGIN OPENSSH PRIVATE KEY-----")})
        EXPECT_FALSE(looksLikePicture(head)) << head.toByteArray().toHex().constData();
}

TEST(PageImage, TheDefaultPictureIsPutInPlaceOnlyWhereNothingOfItsNameIs)
{
    test::TempDir dir;
    ASSERT_TRUE(EnsureDefaultImage(dir.path()));
    const QByteArray shipped = dir.read(QStringLiteral("splash1.jpg"));
    EXPECT_TRUE(looksLikePicture(shipped));
    EXPECT_GT(shipped.size(), 1000);
    EXPECT_FALSE(EnsureDefaultImage(dir.path()));

    dir.write(QStringLiteral("splash1.jpg"), "the user's own");
    EXPECT_FALSE(EnsureDefaultImage(dir.path()));
    EXPECT_EQ(dir.read(QStringLiteral("splash1.jpg")), "the user's own");

    QFile::remove(dir.file(QStringLiteral("splash1.jpg")));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("elsewhere.jpg")), dir.file(QStringLiteral("splash1.jpg"))));
    EXPECT_FALSE(EnsureDefaultImage(dir.path()));  // a dangling link is the user's too
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("elsewhere.jpg"))));
}

// Stops once `stopAfter` pages have been started, and keeps what it was told.
class StoppingObserver final : public GenerationObserver {
public:
    explicit StoppingObserver(int stopAfter) : stopAfter_(stopAfter) {}
    void pageStarted(int n, int m) override { started << QStringLiteral("%1/%2").arg(n).arg(m); }
    bool stopRequested() override { return started.size() >= stopAfter_; }

    QStringList started;

private:
    int stopAfter_;
};

TEST_F(GenerationTest, AStopEndsAfterTheCurrentPageAsACancelledDialogDoes)
{
    makeProject(0, 4);
    goTo(1);
    StoppingObserver observer(2);
    generator.setObserver(&observer);
    EXPECT_FALSE(generate(true, true));
    EXPECT_EQ(observer.started, (QStringList{QStringLiteral("1/4"), QStringLiteral("2/4")}));
    EXPECT_EQ(written, (QStringList{out("Project1b.htm"), out("Project1v.htm")}));
    EXPECT_FALSE(QFile::exists(out("Project1o.htm")));
    // The message of the page that was being written still comes.
    EXPECT_EQ(prompter.messages().last(), QStringLiteral("Project1v.htm file has been created."));
    EXPECT_EQ(fields.pageNo(), "Page: 2 of 4");  // the page current before, shown again

    // With save dialogs the same: the pages before are written, no more asked.
    written.clear();
    StoppingObserver first(1);
    generator.setObserver(&first);
    for (int i = 0; i < 4; ++i) session.project().pages.edit(i).setText(TextField::PageFolder, "");
    for (int i = 0; i < 4; ++i) session.project().pages.edit(i).setText(TextField::Edit2, "");
    goTo(3);
    fields.setText(TextField::Edit2, "");
    const QString chosen = dir.file(QStringLiteral("only.htm"));
    prompter.answerSaveFile(chosen);
    EXPECT_FALSE(generate(false));
    EXPECT_EQ(written, QStringList{chosen});
    EXPECT_EQ(prompter.callsOf(ScriptedPrompter::Kind::SaveFile).size(), 1);
    EXPECT_EQ(fields.pageNo(), "Page: 4 of 4");

    generator.setObserver(nullptr);
}

// A page whose folder comes from its record, with save dialogs (automatic
// names off): a folder outside the project's, or one that climbs with "..",
// is written to only once the user agreed, once per folder and run.
struct FolderCase {
    const char* name;
    bool absolute;        // the second page's folder is elsewhere, else "../own/"
    Answer answer;
    bool written;
};

class RecordFolderTest : public GenerationTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(RecordFolderTest, IsWrittenToOnlyWhenTheUserAgrees)
{
    const FolderCase& c = GetParam();
    test::TempDir elsewhere;
    makeProject(1, 3);
    const QByteArray folder =
        c.absolute ? QFile::encodeName(elsewhere.path()) + "/" : QByteArray("../own/");
    const QString target = c.absolute ? elsewhere.file(QStringLiteral("report.htm"))
                                      : dir.file(QStringLiteral("own/report.htm"));
    QDir().mkpath(dir.file(QStringLiteral("own")));
    goTo(0);
    fields.setText(TextField::Edit2, "first");  // in the output folder: no question
    for (int i : {1, 2}) {
        session.project().pages.edit(i).setText(TextField::PageFolder, folder);
        session.project().pages.edit(i).setText(TextField::Edit2,
                                                i == 1 ? "report.htm" : "second.htm");
    }
    prompter.answerQuestion(c.answer);          // asked once for both pages
    ASSERT_TRUE(generate(false));
    const auto questions = prompter.callsOf(ScriptedPrompter::Kind::Question);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0].text, QStringLiteral("This project writes pages to %1, outside the "
                                                "project's folder. Write there?")
                                     .arg(QFile::decodeName(folder.startsWith('/') ? folder
                                                                 : QFile::encodeName(out("")) + folder)));
    EXPECT_TRUE(QFile::exists(out("first.htm")));
    EXPECT_EQ(QFile::exists(target), c.written);
    EXPECT_EQ(generator.pagesWritten(), c.written ? 3 : 1);
    EXPECT_EQ(generator.skippedPages().size(), c.written ? 0 : 2);
    if (!c.written) {
        EXPECT_TRUE(generator.skippedPages()[0].contains(QStringLiteral("report.htm")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RecordFolderTest,
    ::testing::Values(FolderCase{"ClimbingYes", false, Answer::Yes, true},
                      FolderCase{"ClimbingNo", false, Answer::No, false},
                      FolderCase{"AbsoluteYes", true, Answer::Yes, true},
                      FolderCase{"AbsoluteNo", true, Answer::No, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GenerationTest, AFolderPickedInTheSaveDialogNeedsNoQuestion)
{
    test::TempDir elsewhere;
    makeProject(1, 2);
    goTo(0);
    fields.setText(TextField::Edit2, "");
    prompter.answerSaveFile(elsewhere.file(QStringLiteral("a.htm")));
    session.project().pages.edit(1).setText(TextField::PageFolder,
                                            QFile::encodeName(elsewhere.path()) + "/");
    session.project().pages.edit(1).setText(TextField::Edit2, "b.htm");
    ASSERT_TRUE(generate(false));
    EXPECT_TRUE(prompter.callsOf(ScriptedPrompter::Kind::Question).isEmpty());
    EXPECT_TRUE(QFile::exists(elsewhere.file(QStringLiteral("b.htm"))));
}

// Only a picture under a name of its own kind is copied; a hidden name never.
TEST(PageImage, TheCopysNameMustFitThePictureItHolds)
{
    test::TempDir dir;
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 then a shell line\nrm -rf ~\n");
    dir.write(QStringLiteral("source"), jpeg);
    const QByteArray source = QFile::encodeName(dir.file(QStringLiteral("source")));
    for (const char* refused : {".bashrc", ".hidden.jpg", "photo.gif", "photo.png", "photo", "photo.jpg.sh"})
        EXPECT_EQ(CheckPageImage(refused, source).verdict, PageImage::Verdict::Skip) << refused;
    for (const char* taken : {"photo.jpg", "photo.JPEG", "a.b.jpg"})
        EXPECT_EQ(CheckPageImage(taken, source).verdict, PageImage::Verdict::Use) << taken;
    EXPECT_TRUE(CopyPageImage(source, QFile::encodeName(dir.path()) + "/", ".bashrc").has_value());
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral(".bashrc"))));
}

TEST_F(GenerationTest, APageNameThatIsNoPageFileIsRefused)
{
    makeProject(1, 1);
    session.project().pages.edit(0).setText(TextField::PageFolder, "");
    fields.setText(TextField::Edit2, ".htaccess.htm");
    EXPECT_THROW(generate(false), FileError);
    EXPECT_FALSE(QFile::exists(out(".htaccess.htm")));
}

}  // namespace
}  // namespace velmora
