#pragma once

#include "base/Error.h"

#include <QString>
#include <QStringList>

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

class QIODevice;

// The read error of the show-file readers: a tagged item that is not what the record expects,
// or an item that runs past the end of the file.
class ReadError : public Error
{
public:
    using Error::Error;
};

// A show file that exists but cannot be opened for reading.
class FileOpenError : public Error
{
public:
    using Error::Error;
};

// Bytes that should hold a bitmap but do not decode as one.
class InvalidGraphicError : public Error
{
public:
    using Error::Error;
};

// Reads a show file: little-endian plain fields and the tagged items of the component stream
// format (0 end of list, 1 list start, 6 short string, 12 long string). Text is Windows-1252.
//
// A plain field that finds fewer bytes than it needs at the end of the file keeps the bytes it
// got over its previous value and raises nothing. Tagged items that do not match or run past the
// end raise ReadError.
class ShowStream
{
public:
    explicit ShowStream(QIODevice &device);

    qint64 position() const;
    qint64 size() const { return m_size; }
    qint64 remaining() const;
    void seek(qint64 position);

    // Reads up to 'count' bytes; returns how many were read.
    qint64 readRaw(void *data, qint64 count);
    // Reads exactly 'count' bytes or raises ReadError naming 'what'. 'count' is checked against
    // the bytes left before anything is allocated.
    QByteArray readExactly(qint64 count, const char *what);

    void read(bool &value);
    void read(std::uint8_t &value) { readPlain(value); }
    void read(std::int16_t &value) { readPlain(value); }
    void read(std::uint16_t &value) { readPlain(value); }
    void read(std::int32_t &value) { readPlain(value); }
    void read(std::uint32_t &value) { readPlain(value); }
    void read(double &value) { readPlain(value); }
    // One byte holding an ordinal (any value is kept).
    template<typename E>
    requires std::is_enum_v<E>
    void read(E &value)
    {
        static_assert(sizeof(E) == 1);
        auto raw = static_cast<std::uint8_t>(value);
        readPlain(raw);
        value = static_cast<E>(raw);
    }

    // A string item (tag 6 or 12).
    QString readString();
    // Tag 1, one string item, tag 0.
    QString readSingleStringList();
    // Tag 1, string items, tag 0.
    QStringList readStringList();

private:
    template<typename T> void readPlain(T &value)
    {
        // The value's bytes in file order; bytes that are read overwrite them from the front.
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        if (readRaw(bytes, sizeof(T)) > 0)
            std::memcpy(&value, bytes, sizeof(T));
    }
    std::uint8_t readTag(const char *expected);
    QString readStringBody(std::uint8_t tag, qint64 tagPosition);
    [[noreturn]] void fail(qint64 at, const QString &what) const;

    QIODevice &m_device;
    qint64 m_size;
};

static_assert(std::endian::native == std::endian::little,
              "the plain fields are read in the machine's byte order");
