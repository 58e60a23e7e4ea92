// `lumivue identify`: each kind of file by its content, with what its show holds.

#include "migrate/Identify.h"
#include "document/ShowWriter.h"

#include "MigrateFixture.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Runs the program's `identify --json` on files built in the test's folder and compares each JSON
// line with what the file was made to hold. The helper turns standard output into objects in the
// order of the input files, so a result is matched to its file by position. A table pairs good,
// misnamed, foreign and truncated files with the expected kind and counts. Expected lengths come
// from a simulated run of the player, not from a fixed number. The player's platform is also
// tested directly, on short byte strings.
struct IdentifyTest : MigrateFixture
{
    // One JSON object a line, as `identify --json` prints them.
    QList<QJsonObject> identify(const QStringList &files, int expectedCode)
    {
        const TestSupport::ProgramResult r
            = lumivue(QStringList {QStringLiteral("identify"), QStringLiteral("--json")} + files);
        EXPECT_EQ(r.code, expectedCode) << r.err.constData();
        QList<QJsonObject> objects;
        // The output ends with a newline, so the split yields an empty last piece; parsing it
        // would add an empty object and spoil the count below.
        for (const QByteArray &line : r.out.split('\n'))
            if (!line.isEmpty())
                objects.append(QJsonDocument::fromJson(line).object());
        EXPECT_EQ(objects.size(), files.size()) << r.out.constData();
        return objects;
    }
};

TEST_F(IdentifyTest, EachKindOfFileByItsContent)
{
    picture(QStringLiteral("a.png"));
    picture(QStringLiteral("b.png"));
    const QString sho
        = show(QStringLiteral("Two.sho"), {QStringLiteral("a.png"), QStringLiteral("b.png")});
    const QString waiting
        = show(QStringLiteral("Wait.sho"), {QStringLiteral("a.png")}, 0, sdEnterPressed);
    // gone.png is never created. The show still names two media files, so `media` stays 2 while
    // `missing_media` is 1.
    const QString missing = show(QStringLiteral("Missing.sho"),
                                 {QStringLiteral("a.png"), QStringLiteral("gone.png")});
    const QString archive
        = makeZip(QStringLiteral("Two.zip"),
                  {{QStringLiteral("LMVUFSS.BLD"), TestSupport::readFile(sho)},
                   {QStringLiteral("a.png"), TestSupport::readFile(input("a.png"))},
                   {QStringLiteral("b.png"), TestSupport::readFile(input("b.png"))}});
    // A show archive by its content, whatever its name says.
    const QString misnamed = input(QStringLiteral("Two.bin"));
    ASSERT_TRUE(QFile::copy(archive, misnamed));
    const QString packed = input(QStringLiteral("Two"));
    ASSERT_EQ(lumivue({QStringLiteral("pack"),
                       QStringLiteral("--show"),
                       sho,
                       input("a.png"),
                       input("b.png"),
                       QStringLiteral("-o"),
                       packed})
                  .code,
              0);
    const QString text = input(QStringLiteral("notes.txt"));
    TestSupport::writeFile(text, "not a show\n");
    // A proper zip without the LMVUFSS.BLD entry: being a zip is not enough to be an archive of a
    // show.
    const QString otherZip
        = makeZip(QStringLiteral("Other.zip"),
                  {{QStringLiteral("a.png"), TestSupport::readFile(input("a.png"))}});
    const QString damaged = input(QStringLiteral("Damaged.sho"));
    // The first 60 bytes are enough to be recognised as a show file but not to be read as one, so
    // the kind is reported together with an error.
    TestSupport::writeFile(damaged, TestSupport::readFile(sho).left(60));
    // A sound whose byte 48 happens to look like a container's offset is still a sound.
    const QString sound = input(QStringLiteral("tone.wav"));
    // The 16 bytes of the header are padded with zeros to 48, so that the four bytes appended next
    // land exactly at offset 48.
    QByteArray wav = QByteArray("RIFF\x24\x10\x00\x00WAVEfmt ", 16).leftJustified(48, '\0');
    wav += QByteArray("\x80\x00\x00\x00", 4); // 128: inside the file
    // Brings the file to 48 + 4 + 4096 = 4148 bytes, which is what puts offset 128 inside it.
    wav += QByteArray(4096, '\x11');
    TestSupport::writeFile(sound, wav);
    const QString cutShort = input(QStringLiteral("CutShort"));
    // Keeps the head of the packed program, so the kind is still found, but not the rest of the
    // show, so reading it fails.
    TestSupport::writeFile(cutShort, TestSupport::readFile(packed).left(4096));

    // The length of one pass: the simulation's close time.
    const auto closeOf = [&](const QString &file) {
        const TestSupport::ProgramResult r = lumivue({QStringLiteral("play"),
                                                      file,
                                                      QStringLiteral("--simulate"),
                                                      QStringLiteral("--no-loop")});
        // Trimming drops the final newline; without it the last piece would be empty and not the
        // closing event.
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        return QJsonDocument::fromJson(lines.last()).object().value("t").toInteger(-1);
    };
    const qint64 twoSlides = closeOf(sho);
    // Two slides of 400 ms already take 800 ms, so a close time at or below that is wrong. It also
    // stops the test if the time was not found and closeOf gave -1.
    ASSERT_GT(twoSlides, 800);

    struct Case
    {
        QString file;
        QString kind;
        int slides; // -1: not reported
        int media;
        int missing;
        qint64 length; // -1: null (waits), -2: not reported
        bool error;
    };
    // The order matters: results are matched by index, and the platform check after the loop
    // relies on the packed show being row 3.
    const Case cases[] = {
        {sho, "show-file", 2, 2, 0, twoSlides, false},
        {archive, "archive", 2, 2, 0, twoSlides, false},
        {misnamed, "archive", 2, 2, 0, twoSlides, false},
        {packed, "free-standing", 2, 2, 0, twoSlides, false},
        {waiting, "show-file", 1, 1, 0, -1, false},
        {missing, "show-file", 2, 2, 1, -2, false},
        {text, "none", -1, -1, -1, -2, false},
        {otherZip, "none", -1, -1, -1, -2, false},
        {sound, "none", -1, -1, -1, -2, false},
        {damaged, "show-file", -1, -1, -1, -2, true},
        {cutShort, "free-standing", -1, -1, -1, -2, true},
    };
    QStringList files;
    for (const Case &c : cases)
        files << c.file;
    const QList<QJsonObject> got = identify(files, 1); // two read errors
    // Fatal, because the loop indexes the results by the table's rows.
    ASSERT_EQ(got.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const QJsonObject &o = got.at(qsizetype(i));
        SCOPED_TRACE(c.file.toStdString() + " " + QJsonDocument(o).toJson().toStdString());
        EXPECT_EQ(o.value("input").toString(), c.file);
        EXPECT_EQ(o.value("kind").toString(), c.kind);
        // A field that is absent reads as -1, the table's value for "not reported", so a count
        // that should not be there fails as well.
        EXPECT_EQ(o.value("slides").toInt(-1), c.slides);
        EXPECT_EQ(o.value("media").toInt(-1), c.media);
        EXPECT_EQ(o.value("missing_media").toInt(-1), c.missing);
        EXPECT_EQ(o.contains("error"), c.error);
        // A length of -2 enters neither branch, so for those rows the field is not looked at. The
        // default -3 is no row's value, so a missing length cannot pass for an expected one.
        if (c.length >= 0) {
            EXPECT_EQ(o.value("length_ms").toInteger(-3), c.length);
        }
        if (c.length == -1) {
            EXPECT_TRUE(o.value("length_ms").isNull());
            EXPECT_TRUE(o.value("waits_for_viewer").toBool());
        }
        // A version can be expected only where the show was read: not for foreign files, nor for
        // the two truncated ones.
        if (c.kind != u"none" && !c.error) {
            EXPECT_EQ(o.value("version").toString(), QStringLiteral("Lumivue 7.0"));
        }
    }
    EXPECT_EQ(got.at(3).value("platform").toString(), QStringLiteral("ELF"));
    EXPECT_TRUE(leftInTmp().isEmpty()) << leftInTmp().join(u' ').toStdString();
}

// Writes one show without slides per version. The writer's own version text gives both the file's
// name, with spaces made underscores, and the text that identify must report.
TEST_F(IdentifyTest, TheVersionTextOfEveryVersion)
{
    using V = ShowWriter::Version;
    QStringList files;
    QStringList expected;
    for (V v : {V::Lumivue70,
                V::Lumivue60,
                V::Lumivue52,
                V::Lumivue50,
                V::Lumivue40,
                V::Brightfold30,
                V::Brightfold20}) {
        ShowWriter::Show s;
        s.version = v;
        const QString file
            = input(QString::fromLatin1(ShowWriter::versionText(v)).replace(u' ', u'_'));
        ASSERT_TRUE(ShowWriter::writeFile(file, s));
        files << file;
        expected << QString::fromLatin1(ShowWriter::versionText(v));
    }
    const QList<QJsonObject> got = identify(files, 0);
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got.at(i).value("kind").toString(), QStringLiteral("show-file"));
        EXPECT_EQ(got.at(i).value("version").toString(), expected.at(i));
        // The default -1 tells a missing count from the real 0 of an empty show.
        EXPECT_EQ(got.at(i).value("slides").toInt(-1), 0);
    }
}

TEST(IdentifyPlatform, ThePlayersPlatformFromItsFirstBytes)
{
    // The lengths are given because a byte array built from a bare literal ends at the first zero
    // byte. "ELF" is a literal of its own since the E would otherwise be read as part of the hex
    // escape. A script and an empty head both give "unknown".
    const std::pair<QByteArray, QString> cases[] = {
        {QByteArray("\x7f"
                    "ELF\x02\x01",
                    6),
         "ELF"},
        {QByteArray("MZ\x90\x00", 4), "PE"},
        {QByteArray("\xcf\xfa\xed\xfe", 4), "Mach-O"},
        {QByteArray("\xfe\xed\xfa\xce", 4), "Mach-O"},
        {QByteArray("\xca\xfe\xba\xbe", 4), "Mach-O"},
        {QByteArray("#!/bin/sh", 9), "unknown"},
        {QByteArray(), "unknown"},
    };
    for (const auto &[head, platform] : cases)
        EXPECT_EQ(Identify::platformOf(head), platform) << head.toHex().constData();
}

} // namespace
