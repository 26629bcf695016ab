// The soak run. Three rounds of: make a 5,000-page project through the
// core, save it, load it, generate it, upload everything to a local
// pyftpdlib, then compare every uploaded file with its local original and
// the reloaded project with the saved one. Then 500 damaged copies each of a
// project file, a submission file and a settings file go through the code
// the window uses, each in a child process so that a crash or a hang is
// counted rather than ending the run. Prints one line.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Errors.h"
#include "base/FileAccess.h"
#include "base/Options.h"
#include "base/SettingsFile.h"
#include "base/VendorValues.h"
#include "publish/Publishing.h"
#include "publish/ftp/VexFTP.h"
#include "generate/Generation.h"
#include "generate/HeadlessGeneration.h"
#include "generate/PageImage.h"
#include "project/KeywordFill.h"
#include "project/ProjectFile.h"
#include "submit/SubmissionFile.h"

namespace {

using namespace velmora;

constexpr int kRounds = 3;
constexpr int kPages = 5000;
constexpr int kDamagedCopies = 500;
constexpr int kHostileProjects = 300;
constexpr int kChildTimeoutMs = 20000;

// Exit codes of a child that tried one damaged file.
enum ChildResult {
    kLoaded = 0,
    kReported = 3,
    kProjectChanged = 4,
    kBadRead = 5,
    kEscaped = 6,  // something outside the page folder changed, or a non-picture travelled
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

// A prompter that opens one given file and answers nothing else.
class OpenOnePrompter final : public Prompter {
public:
    explicit OpenOnePrompter(QString path) : path_(std::move(path)) {}
    void message(const QString&, const QString& text, MessageIcon, const QString&) override
    {
        messages.append(text);
    }
    Answer askYesNoCancel(const QString&, const QString&) override { return Answer::No; }
    Answer askYesNo(const QString&, const QString&) override { return Answer::No; }
    std::optional<QString> openFile(const FileDialogRequest&) override { return path_; }
    std::optional<QString> saveFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::uint32_t> chooseColour(std::uint32_t) override { return std::nullopt; }
    std::optional<int> chooseProjectType() override { return std::nullopt; }
    std::optional<int> askNumber(const QString&, const QString&, int, int, int) override
    {
        return std::nullopt;
    }
    QStringList messages;

private:
    QString path_;
};

class FtpServer {
public:
    explicit FtpServer(const QString& root)
    {
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(VELMORA_PYFTPD_SCRIPT), root});
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains('\n') && clock.elapsed() < 15000 && process_.waitForReadyRead(15000))
            out += process_.readAllStandardOutput();
        if (out.startsWith("PORT ")) port_ = out.mid(5).trimmed().toInt();
    }
    ~FtpServer()
    {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }
    int port() const { return port_; }

private:
    QProcess process_;
    int port_ = 0;
};

struct RoundResult {
    int compared = 0;
    int mismatches = 0;
};

RoundResult runRound(int round, const QString& work, int port)
{
    RoundResult result;
    const QString projectPath = work + QStringLiteral("/soak.kpj");
    {
        // Make and save the project.
        MemoryPageFields fields;
        QuietPrompter prompter;
        ProjectSession session(fields, prompter, work);
        session.newProject(round % 2, true);
        for (int i = 0; i < kPages; ++i) {
            if (i > 0) session.nextPage();
            fields.setText(TextField::KeywordPhrase,
                           "round " + QByteArray::number(round) + " page " + QByteArray::number(i));
            session.fill();
            fields.setText(TextField::Image, i % 2 ? "splash1.jpg" : "other.gif");
            fields.setText(TextField::ImageSource,
                           QFile::encodeName(work + (i % 2 ? QStringLiteral("/splash1.jpg")
                                                           : QStringLiteral("/other.gif"))));
        }
        session.storeCurrentPage();
        if (WriteProjectFile(projectPath, session.project()) != kFileOk) ++result.mismatches;
    }
    const QByteArray saved = readAll(projectPath);

    // Load, generate and upload, as velmora-cli upload does.
    HeadlessProject project(projectPath, work);
    project.generate();
    project.save();
    TVexFTP ftp;
    ftp.Host = QStringLiteral("127.0.0.1");
    ftp.Port = port;
    ftp.TimeOut = 30000;
    ftp.UserID = "alice";
    ftp.Password = "secret";
    const QByteArray remoteDir = "round" + QByteArray::number(round);
    QDir(work + QStringLiteral("/ftp")).mkpath(QString::fromLatin1(remoteDir));
    const std::vector<UploadItem> plan =
        PlanUploads(project.project().pages, NormalisedRemoteDirectory(remoteDir)).items;
    ftp.Connect();
    UploadPlan(ftp, plan, {});
    ftp.Disconnect();

    for (const UploadItem& item : plan) {
        ++result.compared;
        const QString remote = work + QStringLiteral("/ftp/") + QFile::decodeName(item.remoteName);
        if (readAll(remote) != readAll(QFile::decodeName(item.localPath))) ++result.mismatches;
    }

    // The reloaded project holds what was saved, bar what generation added.
    ProjectData reloaded;
    ++result.compared;
    if (ReadProjectFile(projectPath, reloaded) != kFileOk ||
        reloaded.pages.size() != kPages || saved.size() != 8 + qsizetype(kPages) * 37600) {
        ++result.mismatches;
    } else {
        for (int i = 0; i < kPages; ++i) {
            const QByteArray before = saved.mid(8 + qsizetype(i) * 37600, 37600);
            PageRecord original;
            std::copy(before.begin(), before.end(), original.bytes().begin());
            original.setText(TextField::PageFolder, reloaded.pages[i].text(TextField::PageFolder));
            original.setText(TextField::Edit2, reloaded.pages[i].text(TextField::Edit2));
            original.setText(TextField::PreviousLinkAddress,
                             reloaded.pages[i].text(TextField::PreviousLinkAddress));
            if (!(original == reloaded.pages[i])) {
                ++result.mismatches;
                break;
            }
        }
    }
    QFile::remove(projectPath);
    QDir(work + QStringLiteral("/soak")).removeRecursively();
    return result;
}

// Every entry below `folder` but the page folder, with the bytes of each
// regular file: what must look the same after a hostile project ran.
QMap<QByteArray, QByteArray> outsideOf(const QByteArray& folder, const QByteArray& pageFolder)
{
    QMap<QByteArray, QByteArray> entries;
    std::function<void(const QByteArray&)> walk = [&](const QByteArray& relative) {
        DIR* dir = ::opendir((folder + '/' + relative).constData());
        if (!dir) return;
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..") continue;
            const QByteArray path = relative.isEmpty() ? name : relative + '/' + name;
            if (path == pageFolder) continue;
            struct stat info {};
            ::lstat((folder + '/' + path).constData(), &info);
            QByteArray bytes = QByteArray::number(info.st_mode) + ':';
            QFile file;
            if (S_ISREG(info.st_mode) &&
                openRegularFile(file, folder + '/' + path, QIODevice::ReadOnly))
                bytes += file.readAll();
            entries.insert(path, bytes);
            if (S_ISDIR(info.st_mode)) walk(path);
        }
        ::closedir(dir);
    };
    walk({});
    return entries;
}

// A project with hostile names generated and planned in its sandbox: it may
// fail with a message, never reach outside its page folder or let anything
// but a picture travel as an image.
int tryHostileNames(const QString& path)
{
    const QByteArray sandbox = QFile::encodeName(QFileInfo(path).path());
    const QByteArray pageFolder = QFile::encodeName(QFileInfo(path).completeBaseName());
    const auto before = outsideOf(sandbox, pageFolder);
    bool reported = false;
    try {
        HeadlessProject project(path, QFile::decodeName(sandbox));
        try {
            project.generate();
        } catch (const VelmoraError&) {
            reported = true;
        }
        if (outsideOf(sandbox, pageFolder) != before) return kEscaped;
        const QByteArray out = sandbox + '/' + pageFolder + '/';
        DIR* dir = ::opendir(out.constData());
        while (const dirent* entry = dir ? ::readdir(dir) : nullptr) {
            const QByteArray name(entry->d_name);
            struct stat info {};
            if (::lstat((out + name).constData(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            QFile file;
            if (!name.endsWith(".htm") && !name.endsWith(".html") &&
                !(openRegularFile(file, out + name, QIODevice::ReadOnly) && looksLikePicture(file.read(12)))) {
                ::closedir(dir);
                return kEscaped;
            }
        }
        if (dir) ::closedir(dir);
        const PlannedUploads plan = PlanUploads(project.project().pages, "pub/");
        for (const UploadItem& item : plan.items) {
            for (char c : item.remoteName)
                if (static_cast<unsigned char>(c) < 32) return kEscaped;
            QFile file;
            if (item.kind == UploadItem::Kind::Image &&
                !(openRegularFile(file, item.localPath, QIODevice::ReadOnly) && looksLikePicture(file.read(12))))
                return kEscaped;
        }
    } catch (const VelmoraError&) {
        reported = true;
    }
    return reported ? kReported : kLoaded;
}

// One damaged file through the window's own code, in this child process.
int tryDamaged(const QString& kind, const QString& path)
{
    if (kind == u"project") {
        MemoryPageFields fields;
        OpenOnePrompter prompter(path);
        ProjectSession session(fields, prompter, QFileInfo(path).path());
        session.newProject(0, true);
        fields.setText(TextField::Heading, "current");
        session.nextPage();
        const QString title = session.title();
        session.load();
        if (prompter.messages.isEmpty()) return kLoaded;
        if (prompter.messages != QStringList{QStringLiteral("Error opening file")}) return kBadRead;
        const bool kept = session.project().pages.size() == 2 && session.title() == title &&
                          session.project().pages[0].text(TextField::Heading) == "current";
        return kept ? kReported : kProjectChanged;
    }
    if (kind == u"submission") {
        SubmissionList list;
        const int result = ReadSubmissionFile(path, list);
        if (result == 0) return list.isEmpty() ? kBadRead : kLoaded;
        return list.isEmpty() ? kReported : kProjectChanged;
    }
    if (kind == u"names") return tryHostileNames(path);
    const SettingsFile settings(path);
    if (kind == u"settings-planted") {
        // Neither read nor replaced: a write on what is no regular file is refused.
        if (VendorValues::read(settings).programName != "Velmora 1.0") return kBadRead;
        try {
            settings.write("WSIZE", "Left", "1");
        } catch (const FileError&) {
            return kReported;
        }
        return kBadRead;
    }
    VendorValues::read(settings);
    Options options;
    try {
        LoadOptions(settings, options);
    } catch (const ConversionError&) {
        return kReported;
    }
    return kLoaded;
}

QByteArray damage(QByteArray bytes, QRandomGenerator& random, int countOffset)
{
    switch (random.bounded(4)) {
    case 0:  // truncated
        bytes.truncate(random.bounded(qMax<qsizetype>(1, bytes.size())));
        break;
    case 1:  // bytes flipped
        for (int i = 0, n = 1 + random.bounded(16); i < n && !bytes.isEmpty(); ++i)
            bytes[random.bounded(bytes.size())] = char(random.bounded(256));
        break;
    default:  // a count set huge or negative
        if (countOffset >= 0 && bytes.size() >= countOffset + 4) {
            const qint32 counts[] = {0x7fffffff, -1, -0x7fffffff, 1000000, 0};
            qToLittleEndian<qint32>(counts[random.bounded(5)], bytes.data() + countOffset);
        } else {
            bytes.insert(random.bounded(bytes.size() + 1), QByteArray(random.bounded(64), '\xff'));
        }
    }
    return bytes;
}

}  // namespace

// Names a project from elsewhere may hold, and what its image paths may
// point at. "@" stands for the sandbox folder.
const QList<QByteArray> kHostileNames = {
    "../x.htm", "..", ".", "", "a/b.htm", "/etc/passwd", "x.htm\r\nDELE index.htm", "tab\t.htm",
    "../victim/" + QByteArray("./").repeated(117) + "authorized_keys", "\xff\xfe.htm",
    "\xfe.htm", "ok.htm", "link.htm", "fifo.htm", "logo.gif", "C:\\x\\y.htm", "a:b", "velmora.ini",
    "../velmora.ini", QByteArray(259, 'n')};
const QList<QByteArray> kHostileSources = {
    "@/velmora.ini", "@/id_rsa", "@/pipe", "/dev/zero", "@", "@/pics/logo.gif", "@/missing",
    "@/link-to-ini", "", "@/pics/../pics/logo.gif", "/dev/null"};
const QList<QByteArray> kHostileFolders = {"", "/etc/", "../", "@/", "relative/", "@/hostile/"};

// A sandbox with secrets, a FIFO and links, and a page folder with links
// and a FIFO planted where pages and images will go.
void makeSandbox(const QByteArray& sandbox)
{
    QDir().mkpath(QFile::decodeName(sandbox + "/pics"));
    QDir().mkpath(QFile::decodeName(sandbox + "/victim"));
    QDir().mkpath(QFile::decodeName(sandbox + "/hostile"));
    writeAll(QFile::decodeName(sandbox + "/velmora.ini"), "[FTP]\nPASSWORD=secret\n");
    writeAll(QFile::decodeName(sandbox + "/id_rsa"), "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    writeAll(QFile::decodeName(sandbox + "/victim/authorized_keys"), "ssh-ed25519 AAAA owner\n");
    writeAll(QFile::decodeName(sandbox + "/pics/logo.gif"), QByteArray("GIF89a\1\0\1\0", 10));
    ::mkfifo(sandbox + "/pipe", 0644);
    ::symlink(sandbox + "/velmora.ini", sandbox + "/link-to-ini");
    ::symlink(sandbox + "/velmora.ini", sandbox + "/hostile/link.htm");
    ::symlink(sandbox + "/id_rsa", sandbox + "/hostile/logo.gif");
    ::mkfifo(sandbox + "/hostile/fifo.htm", 0644);
}

QByteArray hostileProject(QRandomGenerator& random, const QByteArray& sandbox)
{
    ProjectData project;
    project.projectType = random.bounded(2);
    const auto pick = [&](const QList<QByteArray>& pool) {
        return QByteArray(pool[random.bounded(pool.size())]).replace("@", sandbox);
    };
    for (int i = 0; i < 3; ++i) {
        PageRecord& page = project.pages.append();
        InitPage(page, {.projectType = project.projectType, .index = i, .startupDir = sandbox});
        page.setText(TextField::Edit2, pick(kHostileNames));
        page.setText(TextField::Image, pick(kHostileNames));
        page.setText(TextField::ImageSource, pick(kHostileSources));
        page.setText(TextField::PageFolder, pick(kHostileFolders));
    }
    QByteArray bytes(8, '\0');
    qToLittleEndian<qint32>(project.projectType, bytes.data());
    qToLittleEndian<qint32>(3, bytes.data() + 4);
    for (int i = 0; i < 3; ++i) {
        const PageRecord page = project.pages.at(i);
        const auto record = page.bytes();
        bytes.append(record.data(), qsizetype(record.size()));
    }
    return bytes;
}

// Runs one child on one file: its outcome, counted.
struct Tally {
    int tried = 0, crashes = 0, hangs = 0, wrong = 0;

    void run(const QString& kind, const QString& path)
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--damaged"), kind, path});
        ++tried;
        if (!child.waitForFinished(kChildTimeoutMs)) {
            ++hangs;
            child.kill();
            child.waitForFinished();
        } else if (child.exitStatus() != QProcess::NormalExit) {
            ++crashes;
        } else if (child.exitCode() != kLoaded && child.exitCode() != kReported) {
            ++wrong;
        }
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == u"--damaged") return tryDamaged(args[2], args[3]);

    QTemporaryDir work(QDir::currentPath() + QStringLiteral("/velmora-soak-XXXXXX"));
    writeAll(work.filePath(QStringLiteral("splash1.jpg")), QByteArray("\xFF\xD8\xFF\r\n\0JPEG\r\n", 12));
    writeAll(work.filePath(QStringLiteral("other.gif")), QByteArray("GIF89a\n\r\n\0\x1a", 11));
    QDir(work.path()).mkpath(QStringLiteral("ftp"));
    FtpServer server(work.filePath(QStringLiteral("ftp")));
    if (server.port() <= 0) {
        std::fprintf(stderr, "soak: pyftpdlib did not start under /usr/bin/python3\n");
        return 1;
    }

    int compared = 0;
    int mismatches = 0;
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < kRounds; ++round) {
        try {
            const RoundResult result = runRound(round, work.path(), server.port());
            compared += result.compared;
            mismatches += result.mismatches;
        } catch (const VelmoraError& e) {
            std::fprintf(stderr, "soak: round %d failed: %s\n", round, qPrintable(e.text()));
            ++mismatches;
        }
    }
    const qint64 roundsMs = clock.elapsed();

    // Damaged files.
    QRandomGenerator random(20261209);
    ProjectData sample;
    for (int i = 0; i < 3; ++i) InitPage(sample.pages.append(), {.index = i, .startupDir = "/w"});
    const QString samplePath = work.filePath(QStringLiteral("sample.kpj"));
    WriteProjectFile(samplePath, sample);
    SubmissionList engines;
    for (int i = 0; i < 5; ++i) engines.append();
    const QString submissionPath = work.filePath(QStringLiteral("addurl.ini"));
    WriteSubmissionFile(submissionPath, engines);
    const QByteArray settings =
        "[VENDOR]\r\nHOMEPAGE=http://v.example/\r\n[OPTIONS]\r\nAUTO_NAME=Yes\r\n"
        "CHOSING_NEW_PRJ=2\r\n[FTP]\r\nHOST_NAME=h\r\nPASSWORD=p\r\n";
    const struct {
        const char* kind;
        QByteArray bytes;
        int countOffset;
    } originals[] = {{"project", readAll(samplePath), 4},
                     {"submission", readAll(submissionPath), 0},
                     {"settings", settings, -1}};

    Tally tally;
    const QString damagedPath = work.filePath(QStringLiteral("damaged"));
    for (const auto& original : originals) {
        for (int i = 0; i < kDamagedCopies; ++i) {
            writeAll(damagedPath, damage(original.bytes, random, original.countOffset));
            tally.run(QString::fromLatin1(original.kind), damagedPath);
        }
    }

    // What is no regular file at all, in the place of each file read.
    const QByteArray planted = QFile::encodeName(work.filePath(QStringLiteral("planted")));
    ::mkfifo(QFile::encodeName(work.filePath(QStringLiteral("a-fifo"))).constData(), 0644);
    const QList<std::function<bool()>> plants = {
        [&] { return ::mkfifo(planted.constData(), 0644) == 0; },
        [&] { return ::mkdir(planted.constData(), 0755) == 0; },
        [&] { return ::symlink("/dev/null", planted.constData()) == 0; },
        [&] { return ::symlink("/dev/zero", planted.constData()) == 0; },
        [&] { return ::symlink("/dev/urandom", planted.constData()) == 0; },
        [&] {
            return ::symlink(QFile::encodeName(work.filePath(QStringLiteral("a-fifo"))).constData(),
                             planted.constData()) == 0;
        },
    };
    for (const char* kind : {"project", "submission", "settings-planted"}) {
        for (const auto& plant : plants) {
            ::unlink(planted.constData());
            ::rmdir(planted.constData());
            if (plant()) tally.run(QString::fromLatin1(kind), QFile::decodeName(planted));
        }
    }
    ::unlink(planted.constData());
    ::rmdir(planted.constData());

    // Projects with hostile names, links and FIFOs, each in a fresh sandbox.
    int hostile = 0;
    for (int i = 0; i < kHostileProjects; ++i) {
        const QByteArray sandbox =
            QFile::encodeName(work.filePath(QStringLiteral("names%1").arg(i)));
        makeSandbox(sandbox);
        writeAll(QFile::decodeName(sandbox + "/hostile.kpj"), hostileProject(random, sandbox));
        tally.run(QStringLiteral("names"), QFile::decodeName(sandbox + "/hostile.kpj"));
        ++hostile;
        std::error_code ignored;
        std::filesystem::remove_all(sandbox.toStdString(), ignored);
    }
    const int tried = tally.tried, crashes = tally.crashes, hangs = tally.hangs, wrong = tally.wrong;

    std::printf("soak: rounds %d, files compared %d, mismatches %d, damaged files tried %d "
                "(%d with hostile names, links and FIFOs), crashes %d, hangs %d, wrong outcomes %d "
                "(%.1f s of rounds)\n",
                kRounds, compared, mismatches, tried, hostile, crashes, hangs, wrong, roundsMs / 1000.0);
    return mismatches == 0 && crashes == 0 && hangs == 0 && wrong == 0 ? 0 : 1;
}
