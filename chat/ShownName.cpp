#include "chat/ShownName.h"

#include "chat/Cp936Text.h"

namespace lanchat {

namespace {

bool IsControl(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

// A code page 936 character is a lead byte with a trail byte, or a single byte. No control
// byte can trail, so a control character always stands alone.
qsizetype CharacterLength(QByteArrayView text, qsizetype at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x81 || lead > 0xFE || at + 1 >= text.size()) {
        return 1;
    }
    const auto trail = static_cast<unsigned char>(text[at + 1]);
    return trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 1;
}

// Caret notation, as terminals show control characters: CR is ^M, ESC ^[, DEL ^?.
QByteArray CaretMark(unsigned char control) {
    return QByteArray(1, '^') + static_cast<char>(control ^ 0x40);
}

const QByteArray& Ellipsis() {
    static const QByteArray text = Cp936FromUtf8(u8"…");
    return text;
}

}  // namespace

QByteArray ShownName(QByteArrayView nickname) {
    QByteArray shown;
    qsizetype characters = 0;
    // The bytes of shown that still leave room for the ellipsis, should the name be too long.
    qsizetype roomForEllipsis = 0;
    for (qsizetype at = 0; at < nickname.size();) {
        const qsizetype length = CharacterLength(nickname, at);
        const auto first = static_cast<unsigned char>(nickname[at]);
        const bool control = IsControl(first);
        characters += control ? 2 : 1;
        if (characters > kShownNameLimit) {
            return shown.first(roomForEllipsis) + Ellipsis();
        }
        shown += control ? CaretMark(first) : nickname.sliced(at, length);
        if (characters < kShownNameLimit) {
            roomForEllipsis = shown.size();
        }
        at += length;
    }
    return shown;
}

}  // namespace lanchat
