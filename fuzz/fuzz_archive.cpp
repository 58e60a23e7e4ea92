// The archive extraction: every entry, the launcher's two passes, and a wrong password. Nothing
// may appear outside the extraction folder, and only regular files inside it.

#include "fuzz/FuzzSupport.h"

#include "archive/ZipMaster.h"

#include <QFile>

namespace {

const QString Parent = QStringLiteral("archive");

// Lists 'parent' as a whole, so a file that climbed out of 'out' by one level shows up here.
// 'pass' only names the extraction in the report.
void check(const QString &parent, const QString &out, const char *pass)
{
    const QStringList outside = FuzzSupport::entriesIn(parent);
    for (const QString &entry : outside) {
        // The slash in "out/" matters: without it a stray "out2" or "outside.txt" would pass as
        // extracted.
        if (entry != u"input.zip" && entry != u"out" && !entry.startsWith(u"out/"))
            FuzzSupport::fail("a file was written outside the extraction folder",
                              {QString::fromLatin1(pass), entry});
    }
    // Looks at the top level only, and a sub-folder there is already a finding, so the extraction
    // has to be flat.
    if (!FuzzSupport::onlyRegularFiles(out))
        FuzzSupport::fail("the extraction folder holds something else than regular files",
                          FuzzSupport::entriesIn(out));
}

void extract(TZipMaster &zip, const QStringList &masks)
{
    zip.FSpecArgs = masks;
    zip.Extract();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The parent goes first, as emptying it removes 'out' with it.
    const QString parent = FuzzSupport::freshFolder(Parent);
    const QString out = FuzzSupport::freshFolder(Parent + QStringLiteral("/out"));
    const QString zipPath = parent + QStringLiteral("/input.zip");
    FuzzSupport::writeFile(zipPath, data, size);

    TZipMaster zip;
    try {
        zip.setZipFileName(zipPath);
    } catch (const EZipMaster &) {
        // A refused archive is an expected outcome, not a finding. The extractions below stand
        // outside the try, so an exception from them ends the run as a crash.
        return 0;
    }
    zip.ExtrBaseDir = out;

    extract(zip, {QStringLiteral("*")});
    check(parent, out, "every entry");

    // The launcher's passes: the start-up files, then the show file (the first entry).
    FuzzSupport::freshFolder(Parent + QStringLiteral("/out"));
    // 'out' is not emptied between the two extractions, so the second meets the first one's files
    // and one check covers both.
    extract(zip,
            {QStringLiteral("*.dll"),
             QStringLiteral("*.ttf"),
             QStringLiteral("*.mp3"),
             QStringLiteral("*.wav")});
    // An archive without entries has no entry 0 to name.
    if (zip.Count() > 0)
        extract(zip, {zip.dirEntry(0).FileName});
    check(parent, out, "the launcher's passes");

    // Emptied again so that the check sees this pass's files alone.
    FuzzSupport::freshFolder(Parent + QStringLiteral("/out"));
    zip.Password = QStringLiteral("WRONG");
    extract(zip, {QStringLiteral("*")});
    check(parent, out, "a wrong password");
    return 0;
}
