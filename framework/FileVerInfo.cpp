#include "framework/FileVerInfo.h"

#include <QByteArrayView>
#include <QFile>
#include <QStringView>
#include <QtEndian>
#include <algorithm>
#include <optional>
#include <utility>

#include "chat/Cp936Text.h"
#include "framework/VersionResourceWriter.h"

namespace lanchat {

namespace {

constexpr qsizetype kBlockHeaderSize = 6;  // wLength, wValueLength, wType
constexpr quint32 kFixedInfoSignature = 0xFEEF04BD;
constexpr qsizetype kFixedInfoSize = 52;

quint16 Word(QByteArrayView data, qsizetype at) {
    return qFromLittleEndian<quint16>(data.data() + at);
}

quint32 DoubleWord(QByteArrayView data, qsizetype at) {
    return qFromLittleEndian<quint32>(data.data() + at);
}

// Blocks and values start on 32-bit boundaries, counted from the start of the root block.
qsizetype AlignUp(qsizetype offset) {
    return (offset + 3) & ~qsizetype{3};
}

// One block of the tree, as offsets into the resource.
struct Block {
    QString key;
    qsizetype end = 0;
    qsizetype valueBegin = 0;
    qsizetype valueEnd = 0;
    qsizetype childrenBegin = 0;
};

// The block at `begin`, which has to end by `limit`. A block that does not fit, or whose key
// has no terminating zero, is not read at all.
std::optional<Block> ReadBlock(QByteArrayView data, qsizetype begin, qsizetype limit) {
    if (limit - begin < kBlockHeaderSize) {
        return std::nullopt;
    }
    const qsizetype length = Word(data, begin);
    // Room for the header and at least the key's zero, which also rules out endless loops.
    if (length < kBlockHeaderSize + 2 || length > limit - begin) {
        return std::nullopt;
    }
    Block block;
    block.end = begin + length;
    const qsizetype valueLength = Word(data, begin + 2);
    const bool isText = Word(data, begin + 4) == kVersionTextType;
    qsizetype at = begin + kBlockHeaderSize;
    for (;; at += 2) {
        if (block.end - at < 2) {
            return std::nullopt;
        }
        const char16_t unit = Word(data, at);
        if (unit == 0) {
            break;
        }
        block.key.append(QChar(unit));
    }
    // Lengths are bounded by the block: a value claiming more than that ends with the block.
    const qsizetype valueBytes = isText ? 2 * valueLength : valueLength;
    block.valueBegin = std::min(AlignUp(at + 2), block.end);
    block.valueEnd = std::min(block.valueBegin + valueBytes, block.end);
    block.childrenBegin = std::min(AlignUp(block.valueBegin + valueBytes), block.end);
    return block;
}

// The child of `parent` with the given key; key comparison ignores case, as Windows does.
std::optional<Block> FindChild(QByteArrayView data, const Block& parent, QStringView key) {
    for (qsizetype at = parent.childrenBegin; at < parent.end;) {
        const std::optional<Block> child = ReadBlock(data, at, parent.end);
        if (!child) {
            // Without its length there is no telling where the next sibling starts.
            return std::nullopt;
        }
        if (QStringView(child->key).compare(key, Qt::CaseInsensitive) == 0) {
            return child;
        }
        at = AlignUp(child->end);
    }
    return std::nullopt;
}

// The block at a path of keys below the root, such as "\VarFileInfo\Translation".
std::optional<Block> Find(QByteArrayView data, const Block& root, QStringView path) {
    std::optional<Block> block = root;
    for (const QStringView key : path.split(u'\\', Qt::SkipEmptyParts)) {
        block = FindChild(data, *block, key);
        if (!block) {
            break;
        }
    }
    return block;
}

// A string value, up to its terminating zero, in code page 936.
QByteArray TextValue(QByteArrayView data, const Block& block) {
    QString text;
    for (qsizetype at = block.valueBegin; block.valueEnd - at >= 2; at += 2) {
        const char16_t unit = Word(data, at);
        if (unit == 0) {
            break;
        }
        text.append(QChar(unit));
    }
    return EncodeCp936(text);
}

// The `size` bytes at `offset`, when the file has all of them.
std::optional<QByteArray> ReadAt(QFile& file, quint64 offset, quint64 size) {
    const auto fileSize = static_cast<quint64>(file.size());
    if (offset > fileSize || size > fileSize - offset || !file.seek(static_cast<qint64>(offset))) {
        return std::nullopt;
    }
    QByteArray bytes = file.read(static_cast<qint64>(size));
    if (static_cast<quint64>(bytes.size()) != size) {
        return std::nullopt;
    }
    return bytes;
}

constexpr qsizetype kElfHeaderSize = 64;
constexpr qsizetype kSectionHeaderSize = 64;
constexpr quint32 kNoBitsSection = 8;       // SHT_NOBITS: the section has no bytes in the file
constexpr quint16 kExtendedIndex = 0xFFFF;  // SHN_XINDEX: the real index is in section 0

bool IsElf64LittleEndian(QByteArrayView header) {
    // The magic number, then 2 for 64-bit and 1 for little-endian.
    return header.size() == kElfHeaderSize && header.startsWith("\177ELF") && header[4] == 2 &&
           header[5] == 1;
}

// The start of the named section of an ELF64 little-endian file, as much of it as a version
// resource can take. Every offset and count in the file is checked against the file's size.
QByteArray ReadElfSection(QFile& file, QByteArrayView header, QByteArrayView name) {
    const quint64 tableOffset = qFromLittleEndian<quint64>(header.data() + 0x28);
    const quint64 entrySize = Word(header, 0x3A);
    quint64 count = Word(header, 0x3C);
    quint64 namesIndex = Word(header, 0x3E);
    if (tableOffset == 0 || entrySize < kSectionHeaderSize) {
        return {};
    }
    // Files with very many sections keep the count and the names' index in section 0.
    if (count == 0 || namesIndex == kExtendedIndex) {
        const std::optional<QByteArray> first = ReadAt(file, tableOffset, kSectionHeaderSize);
        if (!first) {
            return {};
        }
        if (count == 0) {
            count = qFromLittleEndian<quint64>(first->constData() + 32);
        }
        if (namesIndex == kExtendedIndex) {
            namesIndex = DoubleWord(*first, 40);
        }
    }
    const auto fileSize = static_cast<quint64>(file.size());
    if (tableOffset > fileSize || count > (fileSize - tableOffset) / entrySize ||
        namesIndex >= count) {
        return {};
    }
    const std::optional<QByteArray> table = ReadAt(file, tableOffset, count * entrySize);
    if (!table) {
        return {};
    }
    const auto sectionRange = [&](quint64 index) {
        const char* entry = table->constData() + index * entrySize;
        return std::pair(qFromLittleEndian<quint64>(entry + 24),
                         qFromLittleEndian<quint64>(entry + 32));
    };
    const auto [namesOffset, namesSize] = sectionRange(namesIndex);
    const std::optional<QByteArray> names = ReadAt(file, namesOffset, namesSize);
    if (!names) {
        return {};
    }
    for (quint64 index = 0; index < count; ++index) {
        const char* entry = table->constData() + index * entrySize;
        const quint32 nameOffset = qFromLittleEndian<quint32>(entry);
        const quint32 type = qFromLittleEndian<quint32>(entry + 4);
        if (type == kNoBitsSection || nameOffset >= names->size()) {
            continue;
        }
        const qsizetype nameEnd = names->indexOf('\0', nameOffset);
        if (nameEnd < 0 ||
            QByteArrayView(*names).sliced(nameOffset, nameEnd - nameOffset) != name) {
            continue;
        }
        const auto [offset, size] = sectionRange(index);
        return ReadAt(file, offset, std::min<quint64>(size, kVersionResourceMaxSize))
            .value_or(QByteArray());
    }
    return {};
}

// The bytes that should start with the root block: our section of an ELF file, or the start
// of any other file.
QByteArray ReadResource(const QString& fileName) {
    if (fileName.isEmpty()) {
        return {};
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray header = file.read(kElfHeaderSize);
    if (IsElf64LittleEndian(header)) {
        return ReadElfSection(file, header, kVersionSectionName);
    }
    return header + file.read(kVersionResourceMaxSize - header.size());
}

}  // namespace

TFileVerInfo::TFileVerInfo(const QString& fileName) {
    const QByteArray data = ReadResource(fileName);
    const std::optional<Block> root = ReadBlock(data, 0, data.size());
    if (!root || root->key != u"VS_VERSION_INFO") {
        return;
    }
    if (root->valueEnd - root->valueBegin >= kFixedInfoSize &&
        DoubleWord(data, root->valueBegin) == kFixedInfoSignature) {
        const quint32 fileVersionHigh = DoubleWord(data, root->valueBegin + 8);
        const quint32 fileVersionLow = DoubleWord(data, root->valueBegin + 12);
        Major = static_cast<qint32>(fileVersionHigh >> 16);
        Minor = static_cast<qint32>(fileVersionHigh & 0xFFFF);
        Release = static_cast<qint32>(fileVersionLow >> 16);
        Build = static_cast<qint32>(fileVersionLow & 0xFFFF);
    }

    const std::optional<Block> translation = Find(data, *root, u"\\VarFileInfo\\Translation");
    if (!translation || translation->valueEnd - translation->valueBegin < 4) {
        return;
    }
    // Only the first language and code page count, as for any program asking Windows.
    const unsigned language = Word(data, translation->valueBegin);
    const unsigned codePage = Word(data, translation->valueBegin + 2);
    const QString prefix = QString::asprintf("StringFileInfo\\%.4X%.4X\\", language, codePage);

    const std::pair<QStringView, QByteArray TFileVerInfo::*> fields[] = {
        {u"CompanyName", &TFileVerInfo::CompanyName},
        {u"ProductName", &TFileVerInfo::ProductName},
        {u"ProductVersion", &TFileVerInfo::ProductVersion},
        {u"FileVersion", &TFileVerInfo::FileVersion},
        {u"FileDescription", &TFileVerInfo::FileDescription},
        {u"InternalName", &TFileVerInfo::InternalName},
        {u"OriginalFilename", &TFileVerInfo::OriginalFilename},
        {u"LegalCopyright", &TFileVerInfo::LegalCopyright},
        {u"LegalTrademarks", &TFileVerInfo::LegalTrademarks},
        {u"Comments", &TFileVerInfo::Comments},
    };
    for (const auto& [name, field] : fields) {
        if (const std::optional<Block> value = Find(data, *root, QString(prefix).append(name))) {
            this->*field = TextValue(data, *value);
        }
    }
}

}  // namespace lanchat
