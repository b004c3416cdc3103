#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "history/HistoryQuery.h"

namespace lanchat {

// What lanchat-peer was asked to do. Texts are already code page 936.
struct PeerOptions {
    enum class Mode { Chat, Say, Send, Receive, History, Identity };

    Mode mode = Mode::Chat;
    QByteArray address;
    std::optional<QByteArray> nickname;
    std::optional<qint32> iconIndex;
    QByteArray comment;
    QByteArray target;  // BroadcastAddress when no --to was given
    bool isPrivate = false;
    qint32 faceIndex = 1;
    QList<QByteArray> blocked;
    QByteArray text;           // say: the line to send
    bool json = false;         // print lines as JSON objects instead of text
    QStringList paths;         // send: the files and folders to offer to the target
    QString into;              // receive: the folder accepted files go into
    QByteArray from;           // receive: accept offers from this participant only (empty: anyone)
    bool once = false;         // receive: leave after the first offer has ended
    bool keepHistory = false;  // chat: keep what is shown in the history store
    HistoryQuery history;      // history: the lines to print, oldest first
    std::optional<int> historyLimit;  // history: only the last N of them
    QByteArray withPeer;  // identity: the participant whose key and safety number to print
};

// Parses the command line; on a mistake, the message to print (usage included).
std::optional<PeerOptions> ParsePeerOptions(const QStringList& arguments, QString* error);

}  // namespace lanchat
