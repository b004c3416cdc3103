/*
 * Turns a trust failure into one Chinese line: the reason's words, then in full-width parentheses
 * the path, with the system's error text added when an error number was recorded.
 */
#include "ui/trust/TrustFailureWords.h"

#include <cstring>

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

QString ReasonWords(trust::TrustFailureReason reason) {
    using Reason = trust::TrustFailureReason;
    switch (reason) {
        case Reason::FolderNotMade:
            return u"无法建立文件夹"_s;
        case Reason::FolderNotAFolder:
            return u"文件夹的位置上是别的东西，不是文件夹"_s;
        case Reason::FolderNotOwn:
            return u"文件夹属于别的用户，或者别人可以往里写"_s;
        case Reason::NotAFile:
            return u"文件的位置上是别的东西，不是普通文件"_s;
        case Reason::NotOwn:
            return u"文件属于别的用户"_s;
        case Reason::Exposed:
            return u"别人可以读或写这个文件"_s;
        case Reason::Unreadable:
            return u"文件无法读取"_s;
        // These four integrity checks share one message, that the key file is damaged.
        case Reason::WrongSize:
        case Reason::WrongHeader:
        case Reason::WrongChecksum:
        case Reason::KeysDoNotMatch:
            return u"密钥文件已损坏"_s;
        case Reason::NewerVersion:
            return u"密钥文件是较新版本的局域网聊天室建立的"_s;
        case Reason::NoKeyMade:
            return u"无法生成密钥"_s;
        case Reason::NotSaved:
            return u"新密钥无法保存"_s;
        case Reason::PinsLocked:
            return u"另一个程序正占用这个文件"_s;
        case Reason::PinsNotWritable:
            return u"文件无法写入"_s;
        case Reason::PinsDamaged:
            return u"文件已损坏"_s;
        case Reason::PinsNewerVersion:
            return u"文件是较新版本的局域网聊天室建立的"_s;
        case Reason::PinsUnusable:
            return u"文件无法使用"_s;
        case Reason::StreamSavedElsewhere:
            return u"另一个局域网聊天室程序正在收发这些私聊"_s;
    }
    // Reached only for a value outside the listed enumerators, since the switch has no default.
    return u"原因不明"_s;
}

}  // namespace

QString TrustFailureWords(const trust::TrustFailure& failure) {
    // An error of zero means no system call failed, so only the path is shown; a nonzero error
    // adds strerror's text, decoded from the local 8-bit encoding, after a full-width colon.
    const QString where =
        failure.error == 0
            ? failure.path
            : u"%1：%2"_s.arg(failure.path, QString::fromLocal8Bit(std::strerror(failure.error)));
    return u"%1（%2）"_s.arg(ReasonWords(failure.reason), where);
}

}  // namespace lanchat
