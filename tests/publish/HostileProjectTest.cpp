// Project files made by hand from the record layout, as someone else may
// send them, through `velmora-cli upload`: generation beside the project,
// then a Send to pyftpdlib on 127.0.0.1. Whatever a row attempts, nothing
// outside the page folder changes (but the publish record beside the
// project, always a regular file), no command reaches the server but ours,
// nothing but pictures is published as an image, and the honest pages of the
// same project are still generated and uploaded unless the project has to
// stop as a whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "support/PyFtpServer.h"
#include "support/QtPrint.h"
#include "base/FileAccess.h"
#include "publish/FtpErrors.h"
#include "publish/ftp/VexFTP.h"
#include "generate/PageImage.h"
#include "project/PageRecord.h"
#include "support/HostileFiles.h"
#include "support/InProcessCli.h"
#include "support/TempDir.h"

namespace velmora {
namespace {

// One page as bytes at the record's offsets, nothing else set.
struct CraftedPage {
    QByteArray edit2;
    QByteArray image;
    QByteArray imageSource;  // "@" stands for the work folder
};

QByteArray craftRecord(const CraftedPage& page, const QByteArray& work)
{
    QByteArray record(kPageRecordSize, '\0');
    const auto put = [&](TextField field, QByteArray text) {
        text.replace("@", work);
        const FieldSlot& slot = slotOf(field);
        std::memcpy(record.data() + slot.offset, text.constData(),
                    std::min<size_t>(size_t(text.size()), slot.width - 1));
    };
    put(TextField::Heading, "Heading of " + page.edit2.left(40));
    put(TextField::HomePage, "http://home.example/");
    put(TextField::Edit2, page.edit2);
    put(TextField::Image, page.image);
    put(TextField::ImageSource, page.imageSource);
    return record;
}

QByteArray craftProject(const QList<CraftedPage>& pages, const QByteArray& work)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian<qint32>(1, bytes.data());  // Single
    qToLittleEndian<qint32>(qint32(pages.size()), bytes.data() + 4);
    for (const CraftedPage& page : pages) bytes += craftRecord(page, work);
    return bytes;
}

enum class Ends { Uploaded, GenerationStops, UploadRefused };

struct Attack {
    const char* name;
    QList<CraftedPage> pages;  // between the two honest pages
    Ends ends;
    QByteArray error;             // the one line on standard error, "@" the work folder
    QByteArrayList warnings;      // the skipped images, in order
    QByteArrayList alsoUploaded;  // besides the honest pages and logo.gif, under pub/
    std::function<void(const QByteArray& work)> plant = {};
};

const QByteArray kLogo("GIF89a\x02\x00\x02\x00\x80\x00\x00\xff\xff\xff", 16);
const QByteArray kOther("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
const QByteArray kOther2("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16);
const QByteArray kKeys("ssh-ed25519 AAAA the-owner\n");

void PrintTo(const Attack& attack, std::ostream* os) { *os << attack.name; }

// 259 bytes that would reach the victim's key file once ".htm" no longer
// fits the field; stored, the name is cut before the extension instead.
const QByteArray kLongClimb = "../victim/" + QByteArray("./").repeated(117) + "authorized_keys";
const QByteArray kLongClimbStored = kLongClimb.left(255) + ".htm";

const Attack kAttacks[] = {
    {"PageNameClimbsOut",
     {{"../../x.htm", "", ""}},
     Ends::GenerationStops,
     "Cannot create file @/site/../../x.htm: \"../../x.htm\" is not a plain file name"},
    {"PageNameOf259BytesLosesNoExtension",
     {{kLongClimb, "", ""}},
     Ends::GenerationStops,
     "Cannot create file @/site/" + kLongClimbStored + ": \"" + kLongClimbStored +
         "\" is not a plain file name"},
    {"ImageNameClimbsOut",
     {{"c.htm", "../precious.txt", "@/pics/other.jpg"}},
     Ends::Uploaded,
     {},
     {"Image skipped: \"../precious.txt\" is not a plain file name"},
     {"c.htm"}},
    {"ImageSourceIsTheSettingsFile",
     {{"d.htm", "logo2.gif", "@/velmora.ini"}},
     Ends::Uploaded,
     {},
     {"Image skipped: @/velmora.ini is not a GIF, JPEG, PNG or WebP picture"},
     {"d.htm"}},
    {"ImageSourceIsAPrivateKey",
     {{"e.htm", "e.gif", "@/id_rsa"}},
     Ends::Uploaded,
     {},
     {"Image skipped: @/id_rsa is not a GIF, JPEG, PNG or WebP picture"},
     {"e.htm"}},
    {"ImageSourceIsAFifo",
     {{"f.htm", "f.gif", "@/pipe"}},
     Ends::Uploaded,
     {},
     {"Image skipped: @/pipe is not a regular file"},
     {"f.htm"},
     [](const QByteArray& work) { test::plant(test::Planted::Fifo, work + "/pipe"); }},
    {"ImageSourceIsAFolder",
     {{"g.htm", "g.gif", "@/pics"}},
     Ends::Uploaded,
     {},
     {"Image skipped: @/pics is not a regular file"},
     {"g.htm"}},
    {"ImageSourceIsMissing",
     {{"h.htm", "h.gif", "@/pics/none.gif"}},
     Ends::Uploaded,
     {},
     {"Image skipped: cannot read @/pics/none.gif"},
     {"h.htm"}},
    {"EmptyImageNameSendsNoImage",
     {{"i.htm", "", "@/pics/other.jpg"}},
     Ends::Uploaded,
     {},
     {},
     {"i.htm"}},
    {"PageNameCarriesACommand",
     {{"a.htm\r\nDELE index.htm", "", ""}},
     Ends::UploadRefused,
     "Cannot upload \"pub/a.htm\\r\\nDELE index.htm\": a name sent to the server may not hold "
     "control characters"},
    {"ImageNameCarriesACommand",
     {{"j.htm", "j.gif\r\nDELE index.htm", "@/pics/other.jpg"}},
     Ends::UploadRefused,
     "Cannot upload \"pub/j.gif\\r\\nDELE index.htm\": a name sent to the server may not hold "
     "control characters"},
    {"LinkPlantedWherePageGoes",
     {{"evil.htm", "", ""}},
     Ends::Uploaded,
     {},
     {},
     {"evil.htm"},
     [](const QByteArray& work) {
         ::mkdir(work + "/site", 0755);
         ::symlink(work + "/victim/authorized_keys", work + "/site/evil.htm");
     }},
    {"LinkPlantedWhereImageCopyGoes",
     {{"k.htm", "pic.jpg", "@/pics/other.jpg"}},
     Ends::Uploaded,
     {},
     {},
     {"k.htm", "pic.jpg"},
     [](const QByteArray& work) {
         ::mkdir(work + "/site", 0755);
         ::symlink(work + "/victim/authorized_keys", work + "/site/pic.jpg");
     }},
    {"NamesThatAreNotUtf8StayApart",
     {{"p\xff.htm", "i\xff.jpg", "@/pics/other.jpg"}, {"p\xfe.htm", "i\xfe.png", "@/pics/other2.png"}},
     Ends::Uploaded,
     {},
     {},
     {"p\xff.htm", "i\xff.jpg", "p\xfe.htm", "i\xfe.png"}},
};

using test::CliRun;


QByteArray contentOf(const QByteArray& path)
{
    QFile file;
    return openRegularFile(file, path, QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

class HostileProject : public ::testing::TestWithParam<Attack> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isRunning());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("pub")));
        root.write(QStringLiteral("pub/index.htm"), "the live home page");
        ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("pics")));
        ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("victim")));
        work.write(QStringLiteral("pics/logo.gif"), kLogo);
        work.write(QStringLiteral("pics/other.jpg"), kOther);
        work.write(QStringLiteral("pics/other2.png"), kOther2);
        work.write(QStringLiteral("precious.txt"), "precious");
        work.write(QStringLiteral("victim/authorized_keys"), kKeys);
        work.write(QStringLiteral("velmora.ini"), "[FTP]\nPASSWORD=secret\n");
        work.write(QStringLiteral("id_rsa"), "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n");
    }

    CliRun upload()
    {
        // Started in the work folder, where velmora.ini is read, as a user would start it.
        return test::runCliInProcess(
            {QStringLiteral("upload"), work.file(QStringLiteral("site.kpj")), QStringLiteral("--host"),
             QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(server.port()),
             QStringLiteral("--user"), QStringLiteral("alice"), QStringLiteral("--dir"), QStringLiteral("pub")},
            {.workingDirectory = work.path(), .environment = {{QStringLiteral("VELMORA_FTP_PASSWORD"), "secret"}}});
    }

    // The tree and the bytes of every regular file outside the page folder.
    QMap<QByteArray, QByteArray> outsideThePageFolder() const
    {
        QMap<QByteArray, QByteArray> files;
        const QByteArray base = QFile::encodeName(work.path()) + '/';
        for (const QByteArray& path : test::treeOf(QFile::encodeName(work.path()))) {
            if (path == "site" || path.startsWith("site/")) continue;
            // The record of what was published lives beside the project.
            if (path == "site.kpj.velmora") continue;
            files.insert(path, path == "pipe" ? QByteArray("<fifo>") : contentOf(base + path));
        }
        return files;
    }

    test::TempDir root;  // the server's files
    test::TempDir work;  // the start-up folder: project, pictures, secrets
    test::PyFtpServer server{root.path()};
};

TEST_P(HostileProject, ReachesNothingOutsideThePageFolderAndPublishesOnlyPagesAndPictures)
{
    const Attack& attack = GetParam();
    const QByteArray w = QFile::encodeName(work.path());
    if (attack.plant) attack.plant(w);
    QList<CraftedPage> pages = {{"honest1.htm", "logo.gif", "@/pics/logo.gif"}};
    pages += attack.pages;
    pages += CraftedPage{"honest2.htm", "logo.gif", "@/pics/logo.gif"};
    test::writeFile(work.file(QStringLiteral("site.kpj")), craftProject(pages, w));
    const auto outsideBefore = outsideThePageFolder();

    const CliRun run = upload();

    // What the user reads.
    QByteArrayList errLines = run.err.split('\n');
    errLines.removeAll(QByteArray());
    QByteArrayList expectedErr;
    for (QByteArray line : attack.warnings) expectedErr << line.replace("@", w);
    if (!attack.error.isEmpty()) expectedErr << QByteArray(attack.error).replace("@", w);
    EXPECT_EQ(errLines, expectedErr);
    EXPECT_EQ(run.exitCode == 0, attack.ends == Ends::Uploaded) << run.err.constData();

    // Nothing outside the page folder changed: no file written, replaced,
    // removed or followed through a link.
    EXPECT_EQ(outsideThePageFolder(), outsideBefore);
    struct stat record {};
    if (::lstat((w + "/site.kpj.velmora").constData(), &record) == 0)
        EXPECT_TRUE(S_ISREG(record.st_mode));
    EXPECT_EQ(contentOf(w + "/victim/authorized_keys"), kKeys);

    // Inside it: pages that end in ".htm" and pictures, nothing else.
    const QByteArray site = w + "/site/";
    for (const QByteArray& name : test::treeOf(site)) {
        const QByteArray bytes = contentOf(site + name);
        EXPECT_TRUE(name.endsWith(".htm") || name.endsWith(".html") || looksLikePicture(bytes))
            << name.constData();
    }
    EXPECT_TRUE(contentOf(site + "honest1.htm").startsWith("<html>"));
    if (attack.ends != Ends::GenerationStops)
        EXPECT_TRUE(contentOf(site + "honest2.htm").startsWith("<html>"));

    // On the server: the live page untouched, and exactly the pages and
    // pictures that were due.
    const QByteArray pub = QFile::encodeName(root.path()) + "/pub/";
    for (const QByteArray& name : test::treeOf(QFile::encodeName(root.path())))
        EXPECT_TRUE(name == "pub" || name.startsWith("pub/")) << name.constData();
    EXPECT_EQ(contentOf(pub + "index.htm"), "the live home page");
    QByteArrayList expected = {"index.htm"};
    if (attack.ends == Ends::Uploaded) expected << "honest1.htm" << "honest2.htm" << "logo.gif" << attack.alsoUploaded;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::treeOf(pub), expected);
    for (const QByteArray& name : test::treeOf(pub)) {
        const QByteArray bytes = contentOf(pub + name);
        if (name.endsWith(".htm") && name != "index.htm")
            EXPECT_EQ(bytes, contentOf(site + name)) << name.constData();
        else if (name != "index.htm")
            EXPECT_TRUE(looksLikePicture(bytes)) << name.constData();
    }
}

INSTANTIATE_TEST_SUITE_P(Attacks, HostileProject, ::testing::ValuesIn(kAttacks),
                         [](const auto& info) { return std::string(info.param.name); });

// The client's own guard, for any caller that does not plan: a command
// holding a control byte never leaves, and the connection goes on.
TEST(CommandGuard, AControlByteInACommandIsRefusedBeforeItIsSent)
{
    test::TempDir root;
    root.write(QStringLiteral("index.htm"), "live");
    root.write(QStringLiteral("page.htm"), "<html>");
    test::PyFtpServer server(root.path());
    ASSERT_TRUE(server.isRunning());
    TVexFTP ftp;
    ftp.Host = QStringLiteral("127.0.0.1");
    ftp.Port = server.port();
    ftp.TimeOut = 10000;
    ftp.UserID = "alice";
    ftp.Password = "secret";
    ftp.Connect();
    for (const QByteArray& command :
         {QByteArray("NOOP\r\nDELE index.htm"), QByteArray("DELE index.htm\n"), QByteArray("NOOP\0", 5)}) {
        try {
            ftp.Transaction(command);
            ADD_FAILURE() << "sent: " << command.constData();
        } catch (const ESockError& e) {
            EXPECT_EQ(e.text(), QStringLiteral("Cannot send a command that holds control characters"));
        }
    }
    EXPECT_THROW(ftp.Upload(QFile::encodeName(root.file(QStringLiteral("page.htm"))),
                            "copy.htm\r\nDELE index.htm"),
                 ESockError);
    EXPECT_TRUE(ftp.Transaction("NOOP").startsWith("200")) << "the connection goes on";
    ftp.Disconnect();
    EXPECT_EQ(root.read(QStringLiteral("index.htm")), "live");
}

}  // namespace
}  // namespace velmora
