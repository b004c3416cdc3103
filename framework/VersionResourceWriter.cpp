#include "framework/VersionResourceWriter.h"

#include <QStringView>
#include <QtEndian>

namespace lanchat {

namespace {

constexpr quint16 kBinaryType = 0;

void AppendWord(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void AppendDoubleWord(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void AppendText(QByteArray& out, QStringView text) {
    for (const QChar c : text) {
        AppendWord(out, c.unicode());
    }
    AppendWord(out, 0);
}

// Blocks and values start on 32-bit boundaries, counted from the start of the root block,
// which is the start of `out`.
void Align(QByteArray& out) {
    while (out.size() % 4 != 0) {
        out.append('\0');
    }
}

// One block: its header, key and value, then whatever `appendChildren` adds. Its length,
// which leaves out any padding after its end, is filled in last.
template <typename AppendChildren>
void AppendBlock(QByteArray& out, QStringView key, quint16 type, quint16 valueLength,
                 QByteArrayView value, AppendChildren appendChildren) {
    Align(out);
    const qsizetype begin = out.size();
    AppendWord(out, 0);
    AppendWord(out, valueLength);
    AppendWord(out, type);
    AppendText(out, key);
    Align(out);
    out.append(value);
    appendChildren();
    qToLittleEndian(static_cast<quint16>(out.size() - begin), out.data() + begin);
}

void AppendBlock(QByteArray& out, QStringView key, quint16 type, quint16 valueLength,
                 QByteArrayView value) {
    AppendBlock(out, key, type, valueLength, value, [] {});
}

quint32 High(const VersionNumber& version) {
    return quint32{version[0]} << 16 | version[1];
}

quint32 Low(const VersionNumber& version) {
    return quint32{version[2]} << 16 | version[3];
}

QByteArray FixedInfo(const VersionResource& resource) {
    QByteArray info;
    AppendDoubleWord(info, 0xFEEF04BD);  // signature
    AppendDoubleWord(info, 0x00010000);  // layout version 1.0
    AppendDoubleWord(info, High(resource.FileVersion));
    AppendDoubleWord(info, Low(resource.FileVersion));
    AppendDoubleWord(info, High(resource.ProductVersion));
    AppendDoubleWord(info, Low(resource.ProductVersion));
    AppendDoubleWord(info, 0x3F);  // all the flags below are meaningful
    AppendDoubleWord(info, 0);     // flags: a release build
    AppendDoubleWord(info, 0);     // operating system: none that Windows knows
    AppendDoubleWord(info, 1);     // file type: an application
    AppendDoubleWord(info, 0);     // subtype
    AppendDoubleWord(info, 0);     // date, high
    AppendDoubleWord(info, 0);     // date, low
    return info;
}

void AppendStringTable(QByteArray& out, const VersionStringTable& table) {
    const QString key =
        QString::asprintf("%.4X%.4X", unsigned{table.Language}, unsigned{table.CodePage});
    AppendBlock(out, key, kVersionTextType, 0, {}, [&] {
        for (const auto& [name, value] : table.Strings) {
            QByteArray text;
            AppendText(text, value);
            // A string's value length counts its UTF-16 units, the terminating zero included.
            AppendBlock(out, name, kVersionTextType, static_cast<quint16>(value.size() + 1), text);
        }
    });
}

}  // namespace

QByteArray WriteVersionResource(const VersionResource& resource) {
    QByteArray out;
    const QByteArray fixedInfo = resource.HasFixedInfo ? FixedInfo(resource) : QByteArray();
    AppendBlock(out, u"VS_VERSION_INFO", kBinaryType, static_cast<quint16>(fixedInfo.size()),
                fixedInfo, [&] {
                    if (!resource.StringTables.isEmpty()) {
                        AppendBlock(out, u"StringFileInfo", kVersionTextType, 0, {}, [&] {
                            for (const VersionStringTable& table : resource.StringTables) {
                                AppendStringTable(out, table);
                            }
                        });
                    }
                    if (!resource.Translations.isEmpty()) {
                        QByteArray translations;
                        for (const auto& [language, codePage] : resource.Translations) {
                            AppendWord(translations, language);
                            AppendWord(translations, codePage);
                        }
                        AppendBlock(out, u"VarFileInfo", kVersionTextType, 0, {}, [&] {
                            AppendBlock(out, u"Translation", kBinaryType,
                                        static_cast<quint16>(translations.size()), translations);
                        });
                    }
                });
    if (out.size() > kVersionResourceMaxSize) {
        return {};
    }
    return out;
}

}  // namespace lanchat
