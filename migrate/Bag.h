#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// BagIt bags (RFC 8493, version 1.0, SHA-256): a folder whose payload lies under data/, with
// the tag files that let anyone check it without this program.
namespace Bag {

// The SHA-256 of a file as lower-case hex; empty when it cannot be read.
QString sha256Of(const QString &path);

// Writes bagit.txt, bag-info.txt (the given fields, in order, then Payload-Oxum and
// Bagging-Date), manifest-sha256.txt over every file under 'bag'/data and
// tagmanifest-sha256.txt over the tag files. Returns an error text, empty on success.
QString write(const QString &bag, const QList<std::pair<QString, QString>> &info);

// Checks a bag: the declaration, every manifest line's checksum, that no payload file is missing
// from the manifest, the Payload-Oxum and the tag manifest. Returns what is wrong, one line
// each; empty when the bag is complete and valid.
QStringList verify(const QString &bag);

// A path of a manifest line as RFC 8493 encodes it (CR, LF and % percent-encoded), and back.
QString encodePath(const QString &path);
QString decodePath(const QString &path);

} // namespace Bag
