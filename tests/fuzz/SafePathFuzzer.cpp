// Any text may arrive as a path in a list. A path the check accepts must name a place inside
// the receiving folder: joined under it, nothing in it resolves away (no ".", ".." or empty
// element), no element splits into more, and none holds a byte that ends a name early.

#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzChecks.h"
#include "transfer/SafeNames.h"

using namespace lanchat::transfer;
using lanchat::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QStringList> elements = SafeRelativePath(path);
    if (!elements) {
        return 0;
    }
    Check(!elements->isEmpty());
    for (const QString& element : *elements) {
        const QByteArray native = QFile::encodeName(element);
        Check(!native.isEmpty() && native != "." && native != "..");
        Check(!native.contains('/') && !native.contains('\0') && !native.contains('\\'));
        Check(native.size() <= kNameElementLimit);
    }
    const QString root = QStringLiteral("/home/user/收到的文件");
    const QString joined = root + u'/' + elements->join(u'/');
    Check(QDir::cleanPath(joined) == joined);
    return 0;
}
