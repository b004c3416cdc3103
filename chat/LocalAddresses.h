#pragma once

#include <QByteArray>
#include <QList>

namespace lanchat {

// The machine's IPv4 addresses in dotted text: first those the resolver gives for the
// host's own name, in its order, then those of the interfaces that it did not name.
// Built afresh on every call.
QList<QByteArray> LocalAddresses();

}  // namespace lanchat
