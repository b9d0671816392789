#pragma once
// A file written whole or not at all: the bytes go to a file beside it that
// replaces it only once everything is written, so a full disk or a failed
// write never leaves half a file where a good one was. A file this user may
// not write (see dbf::fileio::mayWrite) is refused.
#include <QByteArray>
#include <QString>

namespace orv {

bool WriteWholeFile(const QString& path, const QByteArray& bytes);

}  // namespace orv
