#pragma once

#include "tests/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

// A private temporary folder that is also $TMPDIR for the test, so the work folders the
// launcher creates land in it and what is left behind can be seen.
struct LauncherFixture : ::testing::Test
{
    QTemporaryDir root;
    QString tmp; // $TMPDIR during the test
    QString inputs; // files the test makes
    QByteArray previousTmp = qgetenv("TMPDIR");

    LauncherFixture()
    {
        tmp = root.filePath(QStringLiteral("tmp"));
        inputs = root.filePath(QStringLiteral("in"));
        QDir().mkpath(tmp);
        QDir().mkpath(inputs);
        qputenv("TMPDIR", tmp.toLocal8Bit());
    }
    ~LauncherFixture() override
    {
        if (previousTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previousTmp);
    }

    QStringList leftInTmp() const
    {
        return QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                   | QDir::NoDotAndDotDot);
    }

    QString input(const QString &name) const { return inputs + u'/' + name; }

    // Makes a zip archive with Info-ZIP's `zip -j` from files written into the inputs folder.
    QString makeZip(const QString &zipName,
                    const QList<std::pair<QString, QByteArray>> &files,
                    const QStringList &extraArgs = {}) const
    {
        const QString folder = input(zipName + QStringLiteral(".files"));
        QDir().mkpath(folder);
        QStringList args = extraArgs;
        args << QStringLiteral("-q") << QStringLiteral("-j") << input(zipName);
        for (const auto &[name, bytes] : files) {
            TestSupport::writeFile(folder + u'/' + name, bytes);
            args << folder + u'/' + name;
        }
        QByteArray output;
        const int code = TestSupport::run(QStringLiteral("zip"), args, folder, &output);
        EXPECT_EQ(code, 0) << output.constData();
        return input(zipName);
    }

    // Flips a byte inside the compressed data of the archive's first entry.
    static void damageFirstEntry(const QString &zip)
    {
        QByteArray bytes = TestSupport::readFile(zip);
        const int nameLength = qFromLittleEndian<quint16>(bytes.constData() + 26);
        const int extraLength = qFromLittleEndian<quint16>(bytes.constData() + 28);
        const int at = 30 + nameLength + extraLength + 3;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
        TestSupport::writeFile(zip, bytes);
    }

    // 'zip' (an archive of one entry) with its central directory entry repeated 'copies' times:
    // every entry points at the same data, as archives made to inflate far more than they hold.
    static QByteArray overlapping(const QByteArray &zip, int copies)
    {
        const qsizetype eocd = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
        const qint64 directory = qFromLittleEndian<quint32>(zip.constData() + eocd + 16);
        const QByteArray entry = zip.mid(directory, eocd - directory);
        QByteArray bytes = zip.left(directory);
        for (int i = 0; i < copies; ++i)
            bytes.append(entry);
        QByteArray end = zip.mid(eocd, 22);
        qToLittleEndian<quint16>(static_cast<quint16>(copies), end.data() + 8);
        qToLittleEndian<quint16>(static_cast<quint16>(copies), end.data() + 10);
        qToLittleEndian<quint32>(static_cast<quint32>(entry.size() * copies), end.data() + 12);
        end.resize(22); // no comment
        qToLittleEndian<quint16>(0, end.data() + 20);
        bytes.append(end);
        return bytes;
    }

    // An archive without entries: the end record alone.
    static QByteArray emptyZip() { return QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'); }

    // Program bytes with a container at offset 'prefix.size()'.
    static QByteArray
    container(QByteArray prefix, qint32 l1, const QByteArray &lib, qint32 l2, const QByteArray &zip)
    {
        if (prefix.size() < 64)
            prefix.append(QByteArray(64 - prefix.size(), 'x'));
        const qint32 offset = static_cast<qint32>(prefix.size());
        QByteArray bytes = prefix;
        bytes.append(QByteArray(8, 'r'));
        bytes.append(le(l1));
        bytes.append(lib);
        bytes.append(le(l2));
        bytes.append(zip);
        bytes.replace(48, 4, le(offset));
        return bytes;
    }

    static QByteArray le(qint32 value)
    {
        QByteArray bytes(4, '\0');
        qToLittleEndian<qint32>(value, bytes.data());
        return bytes;
    }
};
