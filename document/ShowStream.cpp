/*
 * Turns the bytes of a device into raw blocks, Booleans and tagged strings, moving the device's
 * own position along as it reads. Short data is handled in two ways: readRaw() reports how much it
 * got and read(bool) then keeps the old value, while readExactly() and the string readers throw
 * through fail(). The string readers share readTag() for the leading byte and readStringBody() for
 * the rest. Every length taken from the file is compared with remaining() before a buffer of that
 * size is made.
 */
#include "document/ShowStream.h"

#include "base/Cp1252.h"

#include <QIODevice>

#include <algorithm>

namespace {

constexpr std::uint8_t vaNull = 0;
constexpr std::uint8_t vaList = 1;
constexpr std::uint8_t vaString = 6;
constexpr std::uint8_t vaLString = 12;

} // namespace

ShowStream::ShowStream(QIODevice &device)
    : m_device(device)
    , m_size(device.size())
{ }

qint64 ShowStream::position() const
{
    return m_device.pos();
}

qint64 ShowStream::remaining() const
{
    // Clamped so that a position past the end counts as nothing left: size 100 and position 120
    // give 0, not -20.
    return std::max<qint64>(m_size - position(), 0);
}

void ShowStream::seek(qint64 position)
{
    m_device.seek(position);
}

qint64 ShowStream::readRaw(void *data, qint64 count)
{
    if (count <= 0)
        return 0;
    const qint64 got = m_device.read(static_cast<char *>(data), count);
    // QIODevice::read() returns -1 on an error; as 0 it looks like the end of the data, so callers
    // need only compare counts.
    return got < 0 ? 0 : got;
}

QByteArray ShowStream::readExactly(qint64 count, const char *what)
{
    const qint64 at = position();
    if (count < 0 || count > remaining())
        fail(at,
             QStringLiteral("%1 of %2 bytes runs past the end of the file")
                 .arg(QLatin1String(what))
                 .arg(count));
    QByteArray bytes(static_cast<qsizetype>(count), Qt::Uninitialized);
    if (readRaw(bytes.data(), count) != count)
        fail(at, QStringLiteral("%1 could not be read").arg(QLatin1String(what)));
    return bytes;
}

void ShowStream::read(bool &value)
{
    // Starts from the current value, so that a read that gets nothing leaves it alone. Any
    // non-zero byte counts as true.
    std::uint8_t byte = value ? 1 : 0;
    if (readRaw(&byte, 1) == 1)
        value = byte != 0;
}

std::uint8_t ShowStream::readTag(const char *expected)
{
    std::uint8_t tag = 0;
    if (readRaw(&tag, 1) != 1)
        fail(position(),
             QStringLiteral("the file ends where %1 was expected").arg(QLatin1String(expected)));
    return tag;
}

// Expects the tag to be consumed and checked already: whatever is not vaString is read as a long
// string. Errors name tagPosition, the start of the item, not the place where reading stopped.
QString ShowStream::readStringBody(std::uint8_t tag, qint64 tagPosition)
{
    qint64 length = 0;
    if (tag == vaString) {
        std::uint8_t n = 0;
        if (readRaw(&n, 1) != 1)
            fail(tagPosition, QStringLiteral("a short string has no length byte"));
        length = n;
    } else {
        unsigned char bytes[4];
        if (readRaw(bytes, 4) != 4)
            fail(tagPosition, QStringLiteral("a long string has no complete length"));
        std::int32_t n = 0;
        // The four bytes are taken in machine order, which the header pins to little-endian: 05 01
        // 00 00 is 261.
        std::memcpy(&n, bytes, 4);
        if (n < 0)
            fail(tagPosition, QStringLiteral("a long string has the negative length %1").arg(n));
        length = n;
    }
    if (length > remaining())
        fail(tagPosition,
             QStringLiteral("a string of %1 bytes runs past the end of the file").arg(length));
    QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (readRaw(bytes.data(), length) != length)
        fail(tagPosition, QStringLiteral("a string could not be read"));
    return cp1252ToUnicode(bytes);
}

QString ShowStream::readString()
{
    const qint64 at = position();
    const std::uint8_t tag = readTag("a string");
    if (tag != vaString && tag != vaLString)
        fail(at, QStringLiteral("expected a string, found the tag %1").arg(tag));
    return readStringBody(tag, at);
}

QString ShowStream::readSingleStringList()
{
    qint64 at = position();
    if (readTag("a list") != vaList)
        fail(at, QStringLiteral("expected a list start"));
    QString text = readString();
    // Taken again so that an error points at the closing tag. The bytes 01 06 02 41 42 00 give
    // "AB"; an empty list, 01 00, already fails in readString().
    at = position();
    if (readTag("the end of a list") != vaNull)
        fail(at, QStringLiteral("expected the end of a single-string list"));
    return text;
}

QStringList ShowStream::readStringList()
{
    qint64 at = position();
    if (readTag("a list") != vaList)
        fail(at, QStringLiteral("expected a list start"));
    QStringList lines;
    // Left only by the end tag or an exception; running out of file raises in readTag(). The bytes
    // 01 00 give an empty list.
    for (;;) {
        at = position();
        const std::uint8_t tag = readTag("a string or the end of a list");
        if (tag == vaNull)
            return lines;
        if (tag != vaString && tag != vaLString)
            fail(at,
                 QStringLiteral("expected a string or the end of a list, found the tag %1")
                     .arg(tag));
        lines.append(readStringBody(tag, at));
    }
}

void ShowStream::fail(qint64 at, const QString &what) const
{
    throw ReadError(QStringLiteral("Show file read error at offset %1: %2").arg(at).arg(what));
}
