/*
 * Turns a transfer's fields and failure reasons into the Chinese text the desktop program shows.
 * NameText and WhatText build the naming part that MilestoneText reuses. StateText and
 * MilestoneText both fall back on FailureText to say why a transfer failed.
 */
#include "ui/transfer/TransferTexts.h"

#include "transfer/TcpFrames.h"
#include "ui/transfer/TransferFigures.h"

using namespace Qt::StringLiterals;

namespace lanchat::transfer {

QString NameText(const Transfer& transfer) {
    // Only a count above one adds the file count; zero or one shows the first name alone.
    return transfer.fileCount > 1
               ? u"%1 等 %2 个文件"_s.arg(transfer.firstName).arg(transfer.fileCount)
               : transfer.firstName;
}

QString WhatText(const Transfer& transfer) {
    // The size always comes from SizeText, so 12 bytes reads "12 B" inside the full-width
    // brackets.
    return u"%1（%2）"_s.arg(NameText(transfer), SizeText(transfer.totalSize));
}

QString StateText(const Transfer& transfer) {
    const bool incoming = transfer.direction == Direction::Incoming;
    switch (transfer.state) {
        case TransferState::Offered:
            // While the file list is still being built, that is shown instead of the waiting text,
            // whichever way the transfer goes.
            if (transfer.listing) {
                return u"正在列出文件"_s;
            }
            return incoming ? u"等待接收"_s : u"等待对方接收"_s;
        case TransferState::Running:
            return incoming ? u"正在接收"_s : u"正在发送"_s;
        case TransferState::Done:
            return u"完成"_s;
        case TransferState::Declined:
            return u"已拒绝"_s;
        case TransferState::Cancelled:
            return u"已取消"_s;
        case TransferState::Failed:
            // The failure is optional; without one, only the bare failed word is shown.
            return transfer.failure ? u"失败：%1"_s.arg(FailureText(*transfer.failure)) : u"失败"_s;
        case TransferState::Expired:
            return u"已过期"_s;
    }
    // Reached only for a state value outside the listed enumerators.
    return {};
}

QString FailureText(const Failure& failure) {
    // What detail holds depends on the reason: a path or folder name for the file errors, and the
    // whole message for ConnectionError.
    const QString& detail = failure.detail;
    switch (failure.reason) {
        case FailureReason::PeerCannotReceive:
            return u"对方的程序不能接收文件"_s;
        case FailureReason::PathUnreadable:
        // Both read errors share one sentence, each naming the path in detail.
        case FailureReason::CannotRead:
            return u"无法读取 %1"_s.arg(detail);
        case FailureReason::TooManyEntries:
            // The limit shown is kListEntryLimit from TcpFrames, so the message follows that
            // constant.
            return u"文件和文件夹多于 %1 个"_s.arg(kListEntryLimit);
        case FailureReason::NotWaiting:
            return u"这次文件传送已经结束"_s;
        case FailureReason::NotEnoughSpace:
            return u"%1 的空间不够"_s.arg(detail);
        case FailureReason::ReceiverFailed:
            return u"对方接收失败"_s;
        case FailureReason::OfferGone:
            return u"对方已没有这次文件传送"_s;
        case FailureReason::OfferedElsewhere:
            return u"这次文件传送不是发给本机这个地址的"_s;
        case FailureReason::SenderFileUnavailable:
            return u"对方的文件已改动或无法读取"_s;
        case FailureReason::RequestRefused:
            return u"对方拒绝了请求"_s;
        case FailureReason::ConnectionRefused:
            return u"对方拒绝连接"_s;
        case FailureReason::ConnectionTimedOut:
            return u"连接超时"_s;
        case FailureReason::NetworkDown:
            return u"网络不通"_s;
        case FailureReason::ConnectionError:
            // A connection error has no fixed wording; its detail is shown as it is.
            return detail;
        case FailureReason::SenderSilent:
            return u"对方已无响应"_s;
        case FailureReason::ConnectionLost:
            return u"连接已断开"_s;
        case FailureReason::Garbled:
            return u"对方发来了无法识别的数据"_s;
        case FailureReason::NoList:
            return u"对方没有发来文件列表"_s;
        case FailureReason::ListUnreadable:
            return u"文件列表无法识别"_s;
        case FailureReason::ForbiddenName:
            return u"文件列表里有不允许的名字"_s;
        case FailureReason::ListDisagrees:
            return u"文件列表与发送时说的不符"_s;
        case FailureReason::Unrequested:
            return u"对方发来了没有请求的数据"_s;
        case FailureReason::FileMismatch:
            return u"对方发来的文件或大小与列表不符"_s;
        case FailureReason::TooMuchData:
            return u"对方发来的数据多于文件大小"_s;
        case FailureReason::TooLittleData:
            return u"对方发来的数据少于文件大小"_s;
        case FailureReason::Damaged:
            return u"%1 收到时已损坏"_s.arg(detail);
        case FailureReason::FolderNotMade:
            return u"无法建立文件夹 %1"_s.arg(detail);
        case FailureReason::CannotWrite:
            return u"无法写入 %1"_s.arg(detail);
        case FailureReason::AlreadyReceiving:
            return u"%1 正在接收中"_s.arg(detail);
        case FailureReason::CannotName:
            return u"无法命名 %1"_s.arg(detail);
    }
    // As in StateText, reached only for a reason outside the enumerators.
    return {};
}

QString MilestoneText(const Transfer& transfer, Milestone milestone) {
    const QString what = WhatText(transfer);
    // The two offer milestones have their own lines. Ended falls through to the second switch,
    // where the line depends on how the transfer finished.
    switch (milestone) {
        case Milestone::OfferReceived:
            return u"发送文件给你：%1"_s.arg(what);
        case Milestone::OfferAccepted:
            return u"接受了文件：%1"_s.arg(what);
        case Milestone::Ended:
            break;
    }
    switch (transfer.state) {
        case TransferState::Done:
            // The line is phrased as coming from the peer. For an outgoing transfer it says the
            // peer received the files; for an incoming one it says the files have arrived.
            return transfer.direction == Direction::Outgoing ? u"已收到文件：%1"_s.arg(what)
                                                             : u"文件已收到：%1"_s.arg(what);
        case TransferState::Declined:
            return u"拒绝了文件：%1"_s.arg(what);
        case TransferState::Cancelled:
            return u"文件传送已取消：%1"_s.arg(what);
        case TransferState::Expired:
            return u"文件传送已过期：%1"_s.arg(what);
        default:
            // Failed and any other state reaching Ended land here. With no failure recorded, the
            // text ends with an empty reason after the separator.
            return u"文件传送失败：%1：%2"_s.arg(
                what, transfer.failure ? FailureText(*transfer.failure) : QString());
    }
}

}  // namespace lanchat::transfer
