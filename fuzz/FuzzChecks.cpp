#include "FuzzChecks.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Errors.h"
#include "base/Options.h"
#include "base/SettingsFile.h"
#include "base/VendorValues.h"
#include "generate/SiteFiles.h"
#include "project/KeywordFill.h"
#include "project/KeywordList.h"
#include "project/PageTable.h"
#include "check/PageReading.h"
#include "project/ProjectCompanion.h"
#include "project/ProjectFile.h"
#include "submit/SubmissionFile.h"
#include "base/FileAccess.h"
#include "base/FolderFile.h"
#include "publish/Publishing.h"
#include "generate/HeadlessGeneration.h"
#include "generate/PageImage.h"

namespace velmora::fuzz {

namespace {

// One scratch folder for the whole run; inputs are written to files there
// because the readers under test take paths, as the window's commands do.
const QTemporaryDir& scratch()
{
    static const QTemporaryDir dir;
    return dir;
}

QString scratchFile(const char* name, const QByteArray& bytes)
{
    const QString path = scratch().filePath(QString::fromLatin1(name));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return path;
}

QByteArray readScratch(const char* name)
{
    QFile file(scratch().filePath(QString::fromLatin1(name)));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

QString fail(const char* what) { return QString::fromLatin1(what); }

}  // namespace

QString checkProjectFile(const QByteArray& bytes)
{
    const QString path = scratchFile("in.kpj", bytes);
    ProjectData project;
    project.pages.append();  // a failed read must leave this page alone
    const int result = ReadProjectFile(path, project);
    if (result != kFileOk) {
        if (result != kFileShort) return fail("unexpected result");
        return project.pages.size() == 1 ? QString() : fail("a failed read changed the project");
    }
    if (project.pages.isEmpty()) return fail("a project read with no page");
    const QString out = scratch().filePath(QStringLiteral("out.kpj"));
    if (WriteProjectFile(out, project) != kFileOk) return fail("cannot write back");
    QFile written(out);
    written.open(QIODevice::ReadOnly);
    const QByteArray again = written.readAll();
    if (again.size() != 8 + qsizetype(project.pages.size()) * 37600) return fail("written size");
    if (bytes.left(again.size()) != again) return fail("written bytes differ from the read ones");
    return {};
}

QString checkSubmissionFile(const QByteArray& bytes)
{
    const QString path = scratchFile("addurl.ini", bytes);
    SubmissionList list;
    const int result = ReadSubmissionFile(path, list);
    if (result != 0) return list.isEmpty() ? QString() : fail("a failed read changed the list");
    if (list.isEmpty()) return fail("a list read with no entry");
    const QString out = scratch().filePath(QStringLiteral("out.ini"));
    if (WriteSubmissionFile(out, list) != 0) return fail("cannot write back");
    QFile written(out);
    written.open(QIODevice::ReadOnly);
    if (written.size() != 4 + qint64(list.size()) * 520) return fail("written size");
    SubmissionList reread;
    if (ReadSubmissionFile(out, reread) != 0 || !(reread == list)) return fail("no round trip");
    return {};
}

QString checkSettingsFile(const QByteArray& bytes)
{
    scratchFile("velmora.ini", bytes);
    const SettingsFile settings = SettingsFile::inDirectory(scratch().path());
    const VendorValues vendor = VendorValues::read(settings);
    for (const QByteArray* value :
         {&vendor.homePage, &vendor.copyright, &vendor.programName, &vendor.linkInHtml}) {
        if (value->size() > SettingsFile::kMaxValueLength) return fail("vendor value too long");
    }
    Options options;
    try {
        LoadOptions(settings, options);
    } catch (const ConversionError&) {
        // The window shows this and goes on; the flags are loaded.
    }
    if (options.newProjectChoice < -1 || options.newProjectChoice > 2) return fail("choice range");
    for (const char* key : {"HOST_NAME", "USER_ID", "PASSWORD", "DIRECTORY", "SAVE_CFG"}) {
        if (settings.read("FTP", key, "").size() > SettingsFile::kMaxValueLength)
            return fail("FTP value too long");
    }
    // A write into whatever the file held keeps every other key readable
    // and reads back as written.
    const QByteArray homePage = settings.read("VENDOR", "HOMEPAGE", "none");
    try {
        settings.write("WSIZE", "Left", "17");
    } catch (const FileError&) {
        return fail("write refused");
    }
    if (settings.read("WSIZE", "Left", "") != "17") return fail("written key reads back");
    if (settings.read("VENDOR", "HOMEPAGE", "none") != homePage) return fail("write lost a key");
    return {};
}

QString checkFill(const QByteArray& phrase)
{
    const PhraseWords split = SplitPhrase(phrase);
    if (split.count < 1 || split.count > 4) return fail("word count");
    MemoryPageFields fields;
    fields.setText(TextField::KeywordPhrase, phrase);
    Fill(fields);
    PageRecord page;
    StorePage(page, fields, kInterlinked);
    for (const FieldSlot& slot : kTextSlots) {
        const auto field = static_cast<TextField>(&slot - kTextSlots.data());
        if (std::size_t(page.text(field).size()) >= slot.width) return fail("field over its width");
    }
    const QByteArray phraseUpToZero = phrase.left(phrase.indexOf('\0') < 0 ? phrase.size()
                                                                           : phrase.indexOf('\0'));
    if (split.count >= 2 && fields.text(TextField::Word) != phrase) return fail("Word is not the phrase");
    if (split.count >= 2) {
        const QByteArray stored = page.text(TextField::Word);
        if (!phraseUpToZero.startsWith(stored)) return fail("stored Word is not the phrase cut");
    }
    return {};
}

namespace {

// The sandbox of checkPageNames: secrets, a picture, a FIFO and links beside
// the project, made once; the page folder is made anew for every input.
QByteArray pageNamesSandbox()
{
    static const QByteArray sandbox = [] {
        const QByteArray root = QFile::encodeName(scratch().filePath(QStringLiteral("names")));
        ::mkdir(root.constData(), 0755);
        const auto put = [&](const char* name, const QByteArray& bytes) {
            QFile file(QFile::decodeName(root + '/' + name));
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(bytes);
        };
        put("velmora.ini", "[FTP]\nPASSWORD=secret\n");
        put("id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
        put("logo.gif", QByteArray("GIF89a\1\0\1\0", 10));
        ::mkfifo(root + "/pipe", 0644);
        ::symlink(root + "/velmora.ini", root + "/link-to-ini");
        return root;
    }();
    return sandbox;
}

// Every entry of the sandbox but the page folder, with its type and bytes.
QByteArrayList outsideThePageFolder(const QByteArray& sandbox)
{
    QByteArrayList entries;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(sandbox.toStdString(), error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const QByteArray path = QByteArray::fromStdString(it->path().string());
        if (path == sandbox + "/site") {
            it.disable_recursion_pending();
            continue;
        }
        QByteArray entry = path + ':' + QByteArray::number(int(it->symlink_status().type()));
        QFile file;
        if (it->symlink_status().type() == std::filesystem::file_type::regular &&
            openRegularFile(file, path, QIODevice::ReadOnly))
            entry += file.readAll();
        entries << entry;
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

struct CompanionState {
    QHash<QString, QString> values;
    QHash<QString, QHash<QByteArray, FileStamp>> scopes;
    friend bool operator==(const CompanionState&, const CompanionState&) = default;
};

CompanionState stateOf(const ProjectCompanion& companion)
{
    CompanionState state;
    for (const QString& key : companion.keys()) state.values.insert(key, companion.value(key));
    for (const QString& scope : companion.scopes()) state.scopes.insert(scope, companion.stamps(scope));
    return state;
}

}  // namespace

QString checkPageNames(const QByteArray& bytes)
{
    // The input, cut at zero bytes, gives each page's Edit2, Image and
    // ImageSource in turn; "@" in an image path stands for the sandbox.
    const QByteArray sandbox = pageNamesSandbox();
    std::error_code ignored;
    std::filesystem::remove_all((sandbox + "/site").toStdString(), ignored);
    ::mkdir(sandbox + "/site", 0755);
    ::symlink(sandbox + "/velmora.ini", sandbox + "/site/link.htm");
    ::symlink(sandbox + "/id_rsa", sandbox + "/site/logo.gif");

    const QByteArrayList parts = bytes.split('\0');
    ProjectData project;
    project.projectType = kSingle;
    for (qsizetype at = 0; at < parts.size() && project.pages.size() < 4; at += 3) {
        PageRecord& page = project.pages.append();
        InitPage(page, {.projectType = kSingle, .index = project.pages.size() - 1, .startupDir = sandbox});
        page.setText(TextField::Edit2, parts[at]);
        if (at + 1 < parts.size()) page.setText(TextField::Image, parts[at + 1]);
        if (at + 2 < parts.size())
            page.setText(TextField::ImageSource, QByteArray(parts[at + 2]).replace('@', sandbox));
    }
    const QString path = QFile::decodeName(sandbox + "/site.kpj");
    if (WriteProjectFile(path, project) != kFileOk) return fail("cannot write the project");

    const QByteArrayList before = outsideThePageFolder(sandbox);
    try {
        HeadlessProject headless(path, QFile::decodeName(sandbox));
        try {
            headless.generate();
        } catch (const VelmoraError&) {
            // a page that cannot be written stops generation with a message
        }
        if (outsideThePageFolder(sandbox) != before) return fail("something outside the page folder changed");
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator((sandbox + "/site").toStdString(), error)) {
            if (entry.symlink_status().type() != std::filesystem::file_type::regular) continue;
            const QByteArray name = QByteArray::fromStdString(entry.path().filename().string());
            QFile file;
            if (!name.endsWith(".htm") && !name.endsWith(".html") &&
                !(openRegularFile(file, QByteArray::fromStdString(entry.path().string()), QIODevice::ReadOnly) &&
                  looksLikePicture(file.read(12))))
                return fail("a file that is neither page nor picture in the page folder");
        }
        const PlannedUploads plan = PlanUploads(headless.project().pages, "pub/");
        for (const UploadItem& item : plan.items) {
            for (char c : item.remoteName)
                if (static_cast<unsigned char>(c) < 32) return fail("a control byte in a planned name");
            QFile file;
            if (item.kind == UploadItem::Kind::Image &&
                !(openRegularFile(file, item.localPath, QIODevice::ReadOnly) && looksLikePicture(file.read(12))))
                return fail("a planned image that is no picture");
        }
    } catch (const VelmoraError&) {
        // a plan with a name that cannot be sent fails as a whole
    }
    return {};
}

QString checkCompanion(const QByteArray& bytes)
{
    const QString project = scratch().filePath(QStringLiteral("p.kpj"));
    scratchFile("p.kpj.velmora", bytes);
    try {
        ProjectCompanion companion(project);
        const CompanionState read = stateOf(companion);
        for (const auto& scope : read.scopes) {
            if (scope.isEmpty()) return fail("an empty scope is kept");
            for (auto it = scope.constBegin(); it != scope.constEnd(); ++it) {
                if (it.key().isEmpty()) return fail("a stamp without a name");
                if (it->sha256.size() != 64 || it->size < 0) return fail("a malformed stamp");
            }
        }
        for (const QString& value : read.values)
            if (value.isEmpty()) return fail("an empty value is kept");
        if (companion.liveSize() < 0 || companion.liveSize() > companion.fileSize())
            return fail("live size out of range");

        // What was read survives a rewrite, to the byte on a second one.
        companion.compact();
        const QByteArray compacted = readScratch("p.kpj.velmora");
        if (compacted.size() != companion.liveSize()) return fail("compacted size");
        ProjectCompanion reread(project);
        if (!(stateOf(reread) == read)) return fail("a rewrite changed what the file holds");
        reread.compact();
        if (readScratch("p.kpj.velmora") != compacted) return fail("a second rewrite differs");

        // A record appended after whatever the file held reads back.
        const FileStamp stamp{QByteArray(64, 'a'), 5};
        reread.recordStamp(QStringLiteral("fuzz"), "f.htm", stamp);
        if (ProjectCompanion(project).stamp(QStringLiteral("fuzz"), "f.htm") != stamp)
            return fail("an appended record is lost");
    } catch (const VelmoraError& e) {
        return QStringLiteral("unexpected failure: ") + e.text();
    }
    return {};
}

QString checkRobots(const QByteArray& bytes)
{
    const QByteArray address = "https://shop.example.com/offers/sitemap.xml";
    const QByteArray ours = "Sitemap: " + address;
    const QByteArray updated = UpdatedRobots(bytes, address);
    if (!updated.endsWith('\n') && !updated.endsWith('\r')) return fail("no line end at the end");
    // Lines as a crawler reads them: ended by CR LF, LF or CR.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    auto linesOf = [](const QByteArray& text) {
        QByteArrayList lines;
        for (const QString& line : QString::fromLatin1(text).split(lineEnd)) lines << line.toLatin1();
        return lines;
    };
    const QByteArrayList after = linesOf(updated);
    if (after.count(ours) != 1) return fail("not exactly one Sitemap line of ours");
    // Every line that names no sitemap is kept as it was, in order.
    qsizetype from = 0;
    for (const QByteArray& line : linesOf(bytes)) {
        if (line.toLower().contains("sitemap")) continue;
        from = after.indexOf(line, from);
        if (from < 0) return fail("a line of the kept file was lost or changed");
        ++from;
    }
    if (UpdatedRobots(updated, address) != updated) return fail("a second update changes the file");
    return {};
}

QString checkKeywordList(const QByteArray& bytes)
{
    const QString list = scratchFile("list.txt", bytes);
    const QString out = scratch().filePath(QStringLiteral("list.kpj"));
    QFile::remove(out);
    try {
        MakeKeywordProject({.projectPath = out,
                            .phrasesPath = list,
                            .names = PageNames::Phrase,
                            .startupDir = scratch().path()});
    } catch (const VelmoraError&) {
        // A list that is refused leaves no project behind.
        return QFile::exists(out) ? fail("a refused list left a project") : QString();
    }
    ProjectData made;
    if (ReadProjectFile(out, made) != kFileOk || made.pages.isEmpty()) return fail("unreadable project");
    if (made.projectType != kInterlinked) return fail("project type");
    QSet<QByteArray> names;
    for (int i = 0; i < made.pages.size(); ++i) {
        const PageRecord& page = made.pages[i];
        const QByteArray phrase = page.text(TextField::KeywordPhrase);
        const QString text = QString::fromUtf8(phrase);
        if (phrase.isEmpty() || text.toUtf8() != phrase || text.trimmed() != text)
            return fail("phrase not trimmed UTF-8");
        if (page.text(TextField::Heading) != phrase) return fail("heading is not the phrase");
        const QByteArray name = page.text(TextField::Edit2);
        if (!name.endsWith(".htm") || name.size() > 255 || name.contains('/') ||
            name.startsWith('-') || name.contains("--") || QString::fromUtf8(name).toUtf8() != name)
            return fail("bad file name");
        if (names.contains(name)) return fail("file name twice");
        names.insert(name);
        const QByteArray back = i > 0 ? made.pages[i - 1].text(TextField::Heading) : QByteArray();
        if (page.text(TextField::PreviousLinkName) != back) return fail("back link");
    }
    return {};
}

QString checkPageTable(const QByteArray& bytes)
{
    // The same bytes as a page's HTML: the check's reader takes any of them.
    const PageReading reading = ReadPage({bytes});
    if (qsizetype(reading.words.size()) > bytes.size()) return fail("more words than bytes");

    const QString table = scratchFile("pages.csv", bytes);
    const QString out = scratch().filePath(QStringLiteral("table.kpj"));
    QFile::remove(out);
    try {
        MakeTableProject({.projectPath = out, .rowsPath = table, .startupDir = scratch().path()});
    } catch (const VelmoraError&) {
        return QFile::exists(out) ? fail("a refused table left a project") : QString();
    }
    ProjectData made;
    if (ReadProjectFile(out, made) != kFileOk || made.pages.isEmpty()) return fail("unreadable project");
    for (int i = 0; i < made.pages.size(); ++i) {
        const PageRecord& page = made.pages[i];
        const QByteArray phrase = page.text(TextField::KeywordPhrase);
        if (phrase.trimmed().isEmpty() || !phrase.isValidUtf8()) return fail("no phrase");
        if (!page.text(TextField::PageFolder).isEmpty()) return fail("a table set the folder");
        const QByteArray name = page.text(TextField::Edit2);
        if (!name.isEmpty() && !isPlainFileName(name)) return fail("a file name that is a path");
    }
    return {};
}

Check checkFor(const QString& target)
{
    if (target == u"page_table") return checkPageTable;
    if (target == u"page_names") return checkPageNames;
    if (target == u"project_file") return checkProjectFile;
    if (target == u"submission_file") return checkSubmissionFile;
    if (target == u"settings") return checkSettingsFile;
    if (target == u"fill") return checkFill;
    if (target == u"ftp_reply") return checkFtpReplies;
    if (target == u"companion") return checkCompanion;
    if (target == u"robots") return checkRobots;
    if (target == u"sftp_reply") return checkSftpReplies;
    if (target == u"keyword_list") return checkKeywordList;
    return nullptr;
}

}  // namespace velmora::fuzz
