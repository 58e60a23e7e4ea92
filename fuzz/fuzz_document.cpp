// The show document's JSON as build reads it: any bytes are refused with a message or read;
// what is read writes a document that reads back to the very same text.

#include "fuzz/FuzzSupport.h"

#include "document/ShowJson.h"
#include "document/SlideShow.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), qsizetype(size));
    ShowJson::Document document;
    try {
        document = ShowJson::read(json, QStringLiteral("show.json"));
    } catch (const ShowJson::DocumentError &) {
        return 0;
    }
    const QString written = ShowJson::write(*document.show);
    try {
        const ShowJson::Document again
            = ShowJson::read(written.toUtf8(), QStringLiteral("written.json"));
        if (ShowJson::write(*again.show) != written)
            std::abort(); // the written form does not read back to itself
    } catch (const ShowJson::DocumentError &) {
        std::abort(); // a document we wrote is refused
    }
    return 0;
}
