#include "archive/ZipMaster.h"

#include "tests/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

using TestSupport::filesIn;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

using Files = std::vector<std::pair<QString, QByteArray>>;

// Bytes that deflate cannot shrink, the same for every run.
QByteArray noise(qsizetype size, std::uint32_t seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::uint32_t x = seed * 2654435761u + 1;
    for (char &c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

// Text that deflates well, so the archive holds real compressed data.
QByteArray text(qsizetype size, const QByteArray &word)
{
    QByteArray bytes;
    bytes.reserve(size);
    for (int line = 0; bytes.size() < size; ++line)
        bytes += word + ' ' + QByteArray::number(line) + '\n';
    bytes.truncate(size);
    return bytes;
}

void require(bool condition, const char *what)
{
    if (!condition)
        throw std::runtime_error(what);
}

quint32 le32(const QByteArray &bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

quint16 le16(const QByteArray &bytes, qsizetype at)
{
    return static_cast<quint16>(static_cast<unsigned char>(bytes.at(at))
                                | (static_cast<unsigned char>(bytes.at(at + 1)) << 8));
}

void setLe32(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Where an entry lives in a plain (not zip64) archive.
struct EntryLayout
{
    qsizetype central = -1; // its central directory record
    qsizetype local = -1; // its local header
    qsizetype data = -1; // its (compressed) data
    quint32 compressedSize = 0;
};

EntryLayout locate(const QByteArray &zip, const QByteArray &name)
{
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0;
         at = zip.indexOf("PK\x01\x02", at + 4)) {
        if (zip.mid(at + 46, le16(zip, at + 28)) != name)
            continue;
        EntryLayout layout;
        layout.central = at;
        layout.local = le32(zip, at + 42);
        layout.data
            = layout.local + 30 + le16(zip, layout.local + 26) + le16(zip, layout.local + 28);
        layout.compressedSize = le32(zip, at + 20);
        return layout;
    }
    throw std::runtime_error("entry not found in archive");
}

// Replaces the free-space probe for one test.
class FreeSpaceOverride
{
public:
    explicit FreeSpaceOverride(TZipMaster::FreeSpaceProbe probe)
        : m_saved(TZipMaster::freeSpaceProbe)
    {
        TZipMaster::freeSpaceProbe = probe;
    }
    ~FreeSpaceOverride() { TZipMaster::freeSpaceProbe = m_saved; }
    FreeSpaceOverride(const FreeSpaceOverride &) = delete;
    FreeSpaceOverride &operator=(const FreeSpaceOverride &) = delete;

private:
    TZipMaster::FreeSpaceProbe m_saved;
};

struct Event
{
    int type;
    std::int64_t size;
    QString name;
};

class ZipMasterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        ASSERT_TRUE(QDir().mkpath(outDir()));
        zip.ExtrBaseDir = outDir();
    }

    QString path(const QString &name) const { return m_tmp.filePath(name); }
    QString outDir() const { return path(QStringLiteral("out")); }
    QString outFile(const QString &name) const { return outDir() + u'/' + name; }

    // Archives 'files' with Info-ZIP's zip, in the given order; 'options' go before the names.
    QString zipFiles(const QString &archive, const Files &files, const QStringList &options = {})
    {
        const QString src = path(QStringLiteral("src-") + archive);
        QStringList args = options;
        args << QStringLiteral("-q") << path(archive);
        for (const auto &[name, bytes] : files) {
            require(QDir().mkpath(QFileInfo(src + u'/' + name).path()), "mkpath");
            writeFile(src + u'/' + name, bytes);
            args << name;
        }
        QByteArray output;
        require(TestSupport::run(QStringLiteral("zip"), args, src, &output) == 0,
                output.constData());
        return path(archive);
    }

    // Archives entries with python's zipfile, which stores any name as given. Each entry is
    // {"name", "data"} with an optional unix "mode" (type and permission bits).
    QString pythonZip(const QString &archive, const QJsonArray &entries)
    {
        const QString script = path(QStringLiteral("make.py"));
        const QString list = path(archive + QStringLiteral(".json"));
        writeFile(script,
                  "import json, sys, zipfile\n"
                  "entries = json.load(open(sys.argv[2]))\n"
                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                  "    for e in entries:\n"
                  "        info = zipfile.ZipInfo(e['name'])\n"
                  "        info.compress_type = zipfile.ZIP_DEFLATED\n"
                  "        if 'mode' in e:\n"
                  "            info.external_attr = e['mode'] << 16\n"
                  "        z.writestr(info, e['data'].encode('utf-8'))\n");
        writeFile(list, QJsonDocument(entries).toJson());
        QByteArray output;
        require(
            TestSupport::run(QStringLiteral("python3"), {script, path(archive), list}, {}, &output)
                == 0,
            output.constData());
        return path(archive);
    }

    void recordProgress()
    {
        zip.OnProgress = [this](int type, std::int64_t size, const QString &name) {
            events.push_back({type, size, name});
        };
    }

    TZipMaster zip;
    std::vector<Event> events;

private:
    QTemporaryDir m_tmp;
};

QJsonObject entry(const QString &name, const QString &data, int mode = 0)
{
    QJsonObject object {{QStringLiteral("name"), name}, {QStringLiteral("data"), data}};
    if (mode != 0)
        object.insert(QStringLiteral("mode"), mode);
    return object;
}

// ---- directory ----

TEST_F(ZipMasterTest, ReadsTheDirectoryInArchiveOrder)
{
    const QByteArray big = text(50000, "compressible");
    zip.setZipFileName(zipFiles(QStringLiteral("a.zip"),
                                {{QStringLiteral("c.txt"), "ccc"},
                                 {QStringLiteral("a.txt"), big},
                                 {QStringLiteral("sub/b.jpg"), ""}}));
    ASSERT_EQ(zip.Count(), 3);
    EXPECT_EQ(zip.dirEntry(0).FileName, QStringLiteral("c.txt"));
    EXPECT_EQ(zip.dirEntry(1).FileName, QStringLiteral("a.txt"));
    EXPECT_EQ(zip.dirEntry(2).FileName, QStringLiteral("sub/b.jpg"));
    EXPECT_EQ(zip.dirEntry(0).UncompressedSize, 3);
    EXPECT_EQ(zip.dirEntry(1).UncompressedSize, big.size());
    EXPECT_LT(zip.dirEntry(1).CompressedSize, big.size() / 4);
    EXPECT_EQ(zip.dirEntry(2).UncompressedSize, 0);
    EXPECT_FALSE(zip.dirEntry(1).Encrypted);
}

TEST_F(ZipMasterTest, DecodesUtf8EntryNames)
{
    zip.setZipFileName(
        pythonZip(QStringLiteral("n.zip"), {entry(QStringLiteral("Café/Ünï.jpg"), "x")}));
    ASSERT_EQ(zip.Count(), 1);
    EXPECT_EQ(zip.dirEntry(0).FileName, QStringLiteral("Café/Ünï.jpg"));
}

TEST_F(ZipMasterTest, UnreadableArchivesThrowAndLeaveNoArchiveSelected)
{
    const QString good
        = zipFiles(QStringLiteral("good.zip"), {{QStringLiteral("a.txt"), noise(5000, 1)}});
    QByteArray truncated = readFile(good);
    truncated.chop(10);
    writeFile(path(QStringLiteral("truncated.zip")), truncated);
    writeFile(path(QStringLiteral("empty.zip")), "");
    writeFile(path(QStringLiteral("text.zip")), "this is not an archive\n");

    for (const QString &name : {QStringLiteral("missing.zip"),
                                QStringLiteral("truncated.zip"),
                                QStringLiteral("empty.zip"),
                                QStringLiteral("text.zip")}) {
        SCOPED_TRACE(name.toStdString());
        zip.setZipFileName(good);
        try {
            zip.setZipFileName(path(name));
            ADD_FAILURE() << "no exception";
        } catch (const EZipMaster &e) {
            const QString message = e.text();
            EXPECT_TRUE(
                message.startsWith(QStringLiteral("Cannot open archive \"%1\": ").arg(path(name))))
                << e.what();
        }
        EXPECT_EQ(zip.Count(), 0);
        EXPECT_TRUE(zip.ZipFileName().isEmpty());
        zip.FSpecArgs = {QStringLiteral("*")};
        EXPECT_EQ(zip.Extract(), 0);
        EXPECT_EQ(zip.ErrCode, TZipMaster::ErrNoArchive);
    }
}

TEST_F(ZipMasterTest, SelectingAnotherArchiveOrNoneReplacesTheDirectory)
{
    const QString first = zipFiles(QStringLiteral("1.zip"), {{QStringLiteral("one.txt"), "1"}});
    const QString second
        = zipFiles(QStringLiteral("2.zip"),
                   {{QStringLiteral("two.txt"), "2"}, {QStringLiteral("three.txt"), "3"}});
    zip.setZipFileName(first);
    zip.setZipFileName(second);
    EXPECT_EQ(zip.ZipFileName(), second);
    ASSERT_EQ(zip.Count(), 2);
    EXPECT_EQ(zip.dirEntry(0).FileName, QStringLiteral("two.txt"));

    zip.setZipFileName(QString());
    EXPECT_EQ(zip.Count(), 0);
    EXPECT_TRUE(zip.ZipFileName().isEmpty());
    zip.FSpecArgs = {QStringLiteral("*")};
    EXPECT_EQ(zip.Extract(), 0);
    EXPECT_EQ(zip.ErrCode, TZipMaster::ErrNoArchive);
    EXPECT_FALSE(zip.Message.isEmpty());
}

// ---- names ----

TEST(ZipMasterNames, MatchesMasksIgnoringAsciiCase)
{
    const struct
    {
        const char16_t *name;
        const char16_t *mask;
        bool matches;
    } cases[] = {
        {u"a.mp3", u"*.MP3", true},
        {u"x.Mp3", u"*.MP3", true},
        {u"a.mp3.txt", u"*.MP3", false},
        {u".mp3", u"*.mp3", true},
        {u"song.mp3", u"song.mp3", true},
        {u"song.mp3", u"song.mp", false},
        {u"song.mp", u"song.mp3", false},
        {u"a1.jpg", u"a?.jpg", true},
        {u"a.jpg", u"a?.jpg", false},
        {u"a12.jpg", u"a?.jpg", false},
        {u"anything", u"*", true},
        {u"", u"*", true},
        {u"", u"", true},
        {u"a", u"", false},
        {u"aXbYc", u"a*b*c", true},
        {u"aXbYd", u"a*b*c", false},
        {u"aab", u"*ab", true}, // needs backtracking past the first 'a'
        {u"abcabd", u"*abd", true}, // restarts the run after a partial match
        {u"dir/pic.JPG", u"*.jpg", true},
        {u"é.jpg", u"É.jpg", false}, // only ASCII letters fold
        {u"Show1.PTE", u"show?.pte", true},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf16(c.name);
        const QString mask = QString::fromUtf16(c.mask);
        EXPECT_EQ(TZipMaster::matchesMask(name, mask), c.matches)
            << "name \"" << name.toStdString() << "\" mask \"" << mask.toStdString() << '"';
    }
}

TEST(ZipMasterNames, OutputNameIsTheBaseNameOrNothing)
{
    const struct
    {
        const char *entry;
        const char *output;
    } cases[] = {
        {"a.jpg", "a.jpg"},
        {"dir/sub/a.jpg", "a.jpg"},
        {"dir\\sub\\a.jpg", "a.jpg"},
        {"a\\b.txt", "b.txt"},
        {"../x", "x"},
        {"..\\..\\x", "x"},
        {"/etc/x", "x"},
        {"..", ""},
        {".", ""},
        {"dir/..", ""},
        {"dir\\.", ""},
        {"dir/", ""},
        {"", ""},
        {"...", "..."},
        {".hidden", ".hidden"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TZipMaster::safeOutputName(QString::fromUtf8(c.entry)),
                  QString::fromUtf8(c.output))
            << "entry \"" << c.entry << '"';
}

// ---- extraction ----

TEST_F(ZipMasterTest, ExtractsExactlyTheMatchingEntriesWithoutFolders)
{
    const Files files = {{QStringLiteral("a.mp3"), noise(3000, 1)},
                         {QStringLiteral("x.Mp3"), noise(70000, 2)},
                         {QStringLiteral("a.mp3.txt"), "not a song"},
                         {QStringLiteral("pic.jpg"), text(200000, "jpeg")},
                         {QStringLiteral("sub/deep.MP3"), text(1000, "deep")}};
    zip.setZipFileName(zipFiles(QStringLiteral("m.zip"), files));

    const struct
    {
        QStringList masks;
        QStringList written; // sorted
    } cases[] = {
        {{QStringLiteral("*.MP3")},
         {QStringLiteral("a.mp3"), QStringLiteral("deep.MP3"), QStringLiteral("x.Mp3")}},
        {{QStringLiteral("PIC.JPG")}, {QStringLiteral("pic.jpg")}},
        {{QStringLiteral("SUB/*")}, {QStringLiteral("deep.MP3")}}, // the full name
        {{QStringLiteral("deep.mp3")}, {QStringLiteral("deep.MP3")}}, // the base name
        {{QStringLiteral("*.txt"), QStringLiteral("a.*")},
         {QStringLiteral("a.mp3"), QStringLiteral("a.mp3.txt")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.masks.join(u' ').toStdString());
        QDir(outDir()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(outDir()));
        zip.FSpecArgs = c.masks;

        EXPECT_EQ(zip.Extract(), c.written.size());
        EXPECT_EQ(zip.ErrCode, TZipMaster::ErrNone);
        EXPECT_TRUE(zip.Message.isEmpty());
        EXPECT_EQ(filesIn(outDir()), c.written);
        for (const auto &[name, bytes] : files) {
            const QString written = outFile(TZipMaster::safeOutputName(name));
            if (c.written.contains(QFileInfo(written).fileName())) {
                EXPECT_EQ(readFile(written), bytes) << name.toStdString();
            }
        }
    }
}

TEST_F(ZipMasterTest, ReplacesExistingFilesAndNeverWritesThroughALinkAtTheTarget)
{
    zip.setZipFileName(
        zipFiles(QStringLiteral("o.zip"),
                 {{QStringLiteral("a.txt"), "new"}, {QStringLiteral("b.txt"), "fresh"}}));
    writeFile(outFile(QStringLiteral("a.txt")), "an older and longer content");
    const QString victim = path(QStringLiteral("victim.txt"));
    writeFile(victim, "keep me");
    ASSERT_TRUE(QFile::link(victim, outFile(QStringLiteral("b.txt"))));

    zip.FSpecArgs = {QStringLiteral("*")};
    EXPECT_EQ(zip.Extract(), 2);
    EXPECT_EQ(zip.ErrCode, TZipMaster::ErrNone);
    EXPECT_EQ(readFile(outFile(QStringLiteral("a.txt"))), "new");
    EXPECT_FALSE(QFileInfo(outFile(QStringLiteral("b.txt"))).isSymLink());
    EXPECT_EQ(readFile(outFile(QStringLiteral("b.txt"))), "fresh");
    EXPECT_EQ(readFile(victim), "keep me");
}

TEST_F(ZipMasterTest, HostileNamesStayInsideTheFolderAndLinksAndFoldersAreSkipped)
{
    // The absolute name points at the test's own folder, the parent of the output folder.
    const QString absolute = path(QStringLiteral("abs.txt"));
    zip.setZipFileName(pythonZip(QStringLiteral("evil.zip"),
                                 {entry(QStringLiteral("../up.txt"), "up"),
                                  entry(QStringLiteral("../../up2.txt"), "up2"),
                                  entry(absolute, "abs"),
                                  entry(QStringLiteral("a\\..\\..\\bs.txt"), "bs"),
                                  entry(QStringLiteral("dir/../dd.txt"), "dd"),
                                  entry(QStringLiteral(".."), "dotdot"),
                                  entry(QStringLiteral("."), "dot"),
                                  entry(QStringLiteral("dir/"), ""),
                                  entry(QStringLiteral("plain"), "folder by mode", 040755),
                                  entry(QStringLiteral("link"), "../victim.txt", 0120777)}));
    ASSERT_EQ(zip.Count(), 10);
    const QStringList parentBefore
        = QDir(path(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    zip.FSpecArgs = {QStringLiteral("*")};
    EXPECT_EQ(zip.Extract(), 5);
    EXPECT_EQ(zip.ErrCode, TZipMaster::ErrNone);
    EXPECT_EQ(filesIn(outDir()),
              (QStringList {QStringLiteral("abs.txt"),
                            QStringLiteral("bs.txt"),
                            QStringLiteral("dd.txt"),
                            QStringLiteral("up.txt"),
                            QStringLiteral("up2.txt")}));
    EXPECT_EQ(readFile(outFile(QStringLiteral("abs.txt"))), "abs");
    EXPECT_EQ(readFile(outFile(QStringLiteral("up.txt"))), "up");
    EXPECT_EQ(QDir(outDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(QDir(path(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              parentBefore);
    EXPECT_FALSE(QFileInfo::exists(absolute));
}

TEST_F(ZipMasterTest, SymbolicLinksStoredByZipAreNotExtracted)
{
    const QString src = path(QStringLiteral("src-links"));
    ASSERT_TRUE(QDir().mkpath(src));
    writeFile(src + QStringLiteral("/real.txt"), "real");
    ASSERT_TRUE(QFile::link(QStringLiteral("real.txt"), src + QStringLiteral("/near.txt")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), src + QStringLiteral("/far.txt")));
    ASSERT_EQ(TestSupport::run(QStringLiteral("zip"),
                               {QStringLiteral("-q"),
                                QStringLiteral("-y"),
                                path(QStringLiteral("l.zip")),
                                QStringLiteral("real.txt"),
                                QStringLiteral("near.txt"),
                                QStringLiteral("far.txt")},
                               src),
              0);
    zip.setZipFileName(path(QStringLiteral("l.zip")));
    ASSERT_EQ(zip.Count(), 3);

    zip.FSpecArgs = {QStringLiteral("*")};
    EXPECT_EQ(zip.Extract(), 1);
    EXPECT_EQ(filesIn(outDir()), QStringList {QStringLiteral("real.txt")});

    zip.FSpecArgs = {QStringLiteral("far.txt")};
    EXPECT_EQ(zip.Extract(), 0);
    EXPECT_EQ(zip.ErrCode, TZipMaster::ErrNothingToDo);
}

TEST_F(ZipMasterTest, NothingToExtractIsReportedWithoutEvents)
{
    zip.setZipFileName(zipFiles(QStringLiteral("n.zip"), {{QStringLiteral("a.txt"), "a"}}));
    recordProgress();
    for (const QStringList &masks : {QStringList {QStringLiteral("*.jpg")}, QStringList {}}) {
        zip.FSpecArgs = masks;
        EXPECT_EQ(zip.Extract(), 0);
        EXPECT_EQ(zip.ErrCode, TZipMaster::ErrNothingToDo);
        EXPECT_FALSE(zip.Message.isEmpty());
    }
    EXPECT_TRUE(filesIn(outDir()).isEmpty());
    EXPECT_TRUE(events.empty());

    // The next successful run clears the result.
    zip.FSpecArgs = {QStringLiteral("a.txt")};
    EXPECT_EQ(zip.Extract(), 1);
    EXPECT_EQ(zip.ErrCode, TZipMaster::ErrNone);
    EXPECT_TRUE(zip.Message.isEmpty());
}

TEST_F(ZipMasterTest, UnwritableTargetsGiveWriteErrors)
{
    zip.setZipFileName(zipFiles(QStringLiteral("w.zip"), {{QStringLiteral("a.txt"), "a"}}));
    zip.FSpecArgs = {QStringLiteral("*")};

    zip.ExtrBaseDir = path(QStringLiteral("no-such-folder"));
    EXPECT_EQ(zip.Extract(), 0);
    EXPECT_EQ(zip.ErrCode, TZipMaster::ErrWrite);
    EXPECT_TRUE(zip.Message.contains(zip.ExtrBaseDir)) << zip.Message.toStdString();

    // A folder where the file should go is not removed.
    zip.ExtrBaseDir = outDir();
    ASSERT_TRUE(QDir().mkpath(outFile(QStringLiteral("a.txt"))));
    EXPECT_EQ(zip.Extract(), 0);
    EXPECT_EQ(zip.ErrCode, TZipMaster::ErrWrite);
    EXPECT_TRUE(zip.Message.contains(outFile(QStringLiteral("a.txt"))))
        << zip.Message.toStdString();
    EXPECT_TRUE(QFileInfo(outFile(QStringLiteral("a.txt"))).isDir());
}

// ---- encryption ----

TEST_F(ZipMasterTest, TraditionalEncryptionOpensWithTheDefaultPasswordOnly)
{
    const Files files = {{QStringLiteral("one.txt"), text(100000, "secret")},
                         {QStringLiteral("two.bin"), noise(100000, 3)}};
    zip.setZipFileName(
        zipFiles(QStringLiteral("e.zip"), files, {QStringLiteral("-P"), QStringLiteral("KQWZ")}));
    ASSERT_EQ(zip.Count(), 2);
    EXPECT_TRUE(zip.dirEntry(0).Encrypted);
    EXPECT_TRUE(zip.dirEntry(1).Encrypted);
    zip.FSpecArgs = {QStringLiteral("*")};

    EXPECT_EQ(zip.Extract(), 2);
    EXPECT_EQ(zip.ErrCode, TZipMaster::ErrNone);
    EXPECT_EQ(readFile(outFile(QStringLiteral("one.txt"))), files[0].second);
    EXPECT_EQ(readFile(outFile(QStringLiteral("two.bin"))), files[1].second);

    for (const QString &password : {QStringLiteral("kqwz"), QStringLiteral("wrong"), QString()}) {
        SCOPED_TRACE(password.toStdString());
        QDir(outDir()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(outDir()));
        zip.Password = password;
        EXPECT_EQ(zip.Extract(), 0);
        EXPECT_EQ(zip.ErrCode, TZipMaster::ErrPassword);
        EXPECT_TRUE(zip.Message.contains(QStringLiteral("one.txt"))) << zip.Message.toStdString();
        EXPECT_TRUE(filesIn(outDir()).isEmpty());
    }
}

TEST_F(ZipMasterTest, StrongEncryptionIsRefusedBeforeTheEntryIsOpened)
{
    // The "strong encryption" flag (general purpose bit 6), which no reader here supports.
    QByteArray bytes = readFile(zipFiles(QStringLiteral("strong.zip"),
                                         {{QStringLiteral("a.txt"), text(5000, "a")}},
                                         {QStringLiteral("-P"), QStringLiteral("KQWZ")}));
    const EntryLayout e = locate(bytes, "a.txt");
    bytes[e.central + 8] = static_cast<char>(bytes[e.central + 8] | 0x40);
    bytes[e.local + 6] = static_cast<char>(bytes[e.local + 6] | 0x40);
    writeFile(path(QStringLiteral("strong.zip")), bytes);

    zip.setZipFileName(path(QStringLiteral("strong.zip")));
    ASSERT_EQ(zip.Count(), 1);
    EXPECT_TRUE(zip.dirEntry(0).Encrypted);
    zip.FSpecArgs = {QStringLiteral("*")};
    EXPECT_EQ(zip.Extract(), 0);
    EXPECT_EQ(zip.ErrCode, TZipMaster::ErrUnsupported);
    EXPECT_TRUE(zip.Message.contains(QStringLiteral("a.txt"))) << zip.Message.toStdString();
    EXPECT_TRUE(filesIn(outDir()).isEmpty());
}

// ---- overlapping entries ----

TEST_F(ZipMasterTest, ArchivesWhoseEntriesOverlapAreRefusedBeforeAnyExtraction)
{
    const QString two = zipFiles(
        QStringLiteral("two.zip"),
        {{QStringLiteral("a.txt"), text(40000, "a")}, {QStringLiteral("b.txt"), text(40000, "b")}});
    const QByteArray plain = readFile(two);
    const EntryLayout a = locate(plain, "a.txt");
    const EntryLayout b = locate(plain, "b.txt");

    const auto repeatFirstEntry = [&](int copies) {
        // a.txt's directory record 'copies' times: all at the same data.
        const qsizetype eocd = plain.lastIndexOf("PK\x05\x06");
        const QByteArray record = plain.mid(a.central, b.central - a.central);
        QByteArray bytes = plain.left(a.central);
        for (int i = 0; i < copies; ++i)
            bytes += record;
        QByteArray end = plain.mid(eocd, 22);
        end[8] = end[10] = static_cast<char>(copies);
        end[9] = end[11] = 0;
        setLe32(end, 12, quint32(record.size() * copies));
        return bytes + end;
    };
    QByteArray shifted = plain; // b.txt's header placed inside a.txt's data
    setLe32(shifted, b.central + 42, quint32(a.data + 10));
    QByteArray intoDirectory = plain; // b.txt's data said to run into the directory
    setLe32(intoDirectory, b.central + 20, b.compressedSize + 100);

    const struct
    {
        const char *what;
        QByteArray bytes;
        const char *message;
    } cases[] = {
        {"200 entries at one place", repeatFirstEntry(200), "entries 1 and 2 overlap"},
        {"a header inside another entry's data", shifted, "entries 1 and 2 overlap"},
        {"data running into the directory",
         intoDirectory,
         "entry 2 overlaps the central directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path(QStringLiteral("overlap.zip")), c.bytes);
        try {
            zip.setZipFileName(path(QStringLiteral("overlap.zip")));
            ADD_FAILURE() << "no exception";
        } catch (const EZipMaster &e) {
            EXPECT_TRUE(QString::fromStdString(e.what()).contains(QLatin1String(c.message)))
                << e.what();
        }
        EXPECT_EQ(zip.Count(), 0);
        EXPECT_TRUE(filesIn(outDir()).isEmpty());
    }

    // Honest archives of the usual layouts open: data descriptors, zip64 records, stored and
    // empty entries.
    const Files files = {{QStringLiteral("x.txt"), text(30000, "x")},
                         {QStringLiteral("empty.txt"), ""},
                         {QStringLiteral("sub/y.bin"), noise(3000, 9)}};
    for (const QStringList &options : {QStringList {QStringLiteral("-fd")},
                                       QStringList {QStringLiteral("-fz")},
                                       QStringList {QStringLiteral("-0")}}) {
        SCOPED_TRACE(options.join(u' ').toStdString());
        const QString archive
            = zipFiles(QStringLiteral("honest") + options.first() + ".zip", files, options);
        EXPECT_EQ(TZipMaster::findOverlap(archive), QString());
        zip.setZipFileName(archive);
        EXPECT_EQ(zip.Count(), 3);
    }
}

// ---- damage ----

TEST_F(ZipMasterTest, DamagedEntriesFailTheRunAndLeaveNoPartialFile)
{
    const QByteArray good = text(20000, "good");
    const QByteArray bad = text(3 << 20, "bad"); // several read buffers
    const QString stored
        = zipFiles(QStringLiteral("stored.zip"),
                   {{QStringLiteral("good.txt"), good}, {QStringLiteral("bad.txt"), bad}},
                   {QStringLiteral("-0")});
    const QString deflated
        = zipFiles(QStringLiteral("deflated.zip"),
                   {{QStringLiteral("good.txt"), good}, {QStringLiteral("bad.txt"), bad}});

    const auto flipMiddle = [](QByteArray &z, const EntryLayout &e) {
        z[e.data + e.compressedSize / 2]
            = static_cast<char>(z[e.data + e.compressedSize / 2] ^ 0x5a);
    };
    const auto declareSize = [](quint32 size) {
        return [size](QByteArray &z, const EntryLayout &e) {
            setLe32(z, e.central + 24, size);
            setLe32(z, e.local + 22, size);
        };
    };
    const struct
    {
        const char *what;
        QString source;
        std::function<void(QByteArray &, const EntryLayout &)> damage;
    } cases[] = {
        {"stored, byte flipped", stored, flipMiddle},
        {"deflated, byte flipped", deflated, flipMiddle},
        {"declared smaller", deflated, declareSize(1000)},
        {"declared larger", deflated, declareSize(quint32(bad.size() + 1000))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = readFile(c.source);
        c.damage(bytes, locate(bytes, "bad.txt"));
        writeFile(path(QStringLiteral("damaged.zip")), bytes);
        QDir(outDir()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(outDir()));
        events.clear();
        recordProgress();

        // The central directory is intact, so the damage shows only when extracting.
        zip.setZipFileName(path(QStringLiteral("damaged.zip")));
        ASSERT_EQ(zip.dirEntry(1).FileName, QStringLiteral("bad.txt"));
        zip.FSpecArgs = {QStringLiteral("*")};
        EXPECT_EQ(zip.Extract(), 1);
        EXPECT_EQ(zip.ErrCode, TZipMaster::ErrCorrupt);
        EXPECT_TRUE(zip.Message.contains(QStringLiteral("bad.txt"))) << zip.Message.toStdString();
        EXPECT_EQ(filesIn(outDir()), QStringList {QStringLiteral("good.txt")});
        EXPECT_EQ(readFile(outFile(QStringLiteral("good.txt"))), good);

        // Never more written than declared, and the run still ends.
        std::int64_t badBytes = 0;
        for (const Event &e : events)
            badBytes += e.type == 1 && e.name == QStringLiteral("bad.txt") ? e.size : 0;
        EXPECT_LE(badBytes, zip.dirEntry(1).UncompressedSize);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().type, 3);
    }
}

// ---- progress ----

TEST_F(ZipMasterTest, ProgressAnnouncesTheTotalAndAccountsForEveryByte)
{
    const Files files = {{QStringLiteral("big.bin"), noise((5 << 20) / 2, 4)},
                         {QStringLiteral("empty.txt"), ""},
                         {QStringLiteral("small.txt"), text(5000, "small")},
                         {QStringLiteral("skipped.dat"), "not asked for"}};
    zip.setZipFileName(zipFiles(QStringLiteral("p.zip"), files));
    zip.FSpecArgs = {QStringLiteral("*.bin"), QStringLiteral("*.txt")};
    recordProgress();

    ASSERT_EQ(zip.Extract(), 3);
    const std::int64_t total = files[0].second.size() + files[2].second.size();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().type, 4);
    EXPECT_EQ(events.front().size, total);
    EXPECT_EQ(events.back().type, 3);

    // Between the first and the last event: per file a begin, its chunks, an end.
    std::int64_t sum = 0;
    std::vector<QString> ended;
    QString current;
    std::int64_t fileBytes = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        const Event &e = events[i];
        SCOPED_TRACE(i);
        switch (e.type) {
        case 0:
            EXPECT_TRUE(current.isEmpty());
            current = e.name;
            fileBytes = 0;
            break;
        case 1:
            EXPECT_EQ(e.name, current);
            EXPECT_GT(e.size, 0);
            fileBytes += e.size;
            sum += e.size;
            break;
        case 2:
            EXPECT_EQ(e.name, current);
            EXPECT_EQ(e.size, fileBytes);
            ended.push_back(e.name);
            current.clear();
            break;
        default:
            ADD_FAILURE() << "event type " << e.type;
        }
    }
    EXPECT_EQ(sum, total);
    EXPECT_EQ(ended,
              (std::vector<QString> {QStringLiteral("big.bin"),
                                     QStringLiteral("empty.txt"),
                                     QStringLiteral("small.txt")}));
}

// ---- free space ----

std::int64_t g_freeBytes = 0;

TEST_F(ZipMasterTest, RefusesARunThatDoesNotFitTheFreeSpace)
{
    const FreeSpaceOverride probe([](const QString &) { return g_freeBytes; });
    zip.setZipFileName(zipFiles(
        QStringLiteral("d.zip"),
        {{QStringLiteral("a.bin"), noise(4000, 5)}, {QStringLiteral("b.bin"), noise(1000, 6)}}));
    zip.FSpecArgs = {QStringLiteral("*")};
    recordProgress();

    g_freeBytes = 4999;
    EXPECT_EQ(zip.Extract(), 0);
    EXPECT_EQ(zip.ErrCode, TZipMaster::ErrDiskFull);
    EXPECT_TRUE(zip.Message.contains(QStringLiteral("5000"))
                && zip.Message.contains(QStringLiteral("4999")))
        << zip.Message.toStdString();
    EXPECT_TRUE(filesIn(outDir()).isEmpty());
    EXPECT_TRUE(events.empty());

    g_freeBytes = 5000;
    EXPECT_EQ(zip.Extract(), 2);
    EXPECT_EQ(zip.ErrCode, TZipMaster::ErrNone);
}

TEST(ZipMasterFreeSpace, SystemProbeReadsTheFileSystem)
{
    EXPECT_GT(TZipMaster::systemFreeSpace(QDir::tempPath()), 0);
    EXPECT_EQ(TZipMaster::systemFreeSpace(QStringLiteral("/no/such/folder/at/all")), -1);
}

} // namespace
