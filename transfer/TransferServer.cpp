/*
 * Keeps the sender's offers by token and hands each accepted TCP connection to a ServingSession.
 * The session asks back through FindFiles or FindSealed whether the offer it names may be served
 * to that peer. Offers made with keys can also be found by their locator through sealedTokens_.
 * Sessions' Progress and Finished signals are passed on as the server's own, and each session is
 * dropped from sessions_ when it reports Closed.
 */
#include "transfer/TransferServer.h"

#include "common/WorkerThread.h"
#include "transfer/ServingSession.h"

namespace lanchat::transfer {

TransferServer::TransferServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &TransferServer::Accept);
}

TransferServer::~TransferServer() {
    // The sessions, children, go after the members: none may report its closing to them.
    for (ServingSession* session : sessions_) {
        session->disconnect(this);
    }
}

bool TransferServer::Listen(const QHostAddress& address, quint16 port, QString* error) {
    Q_ASSERT(OnThreadOf(*this));
    if (!server_.listen(address, port)) {
        *error = server_.errorString();
        return false;
    }
    return true;
}

void TransferServer::Serve(const QByteArray& token, const QHostAddress& receiver,
                           std::shared_ptr<const OfferedFiles> files,
                           std::optional<PeerKeys> keys) {
    Q_ASSERT(OnThreadOf(*this));
    Q_ASSERT(!keys || keys->local != nullptr);
    if (keys) {
        // Maps the locator back to the token, so that FindSealed, given only the locator, reaches
        // the offer.
        sealedTokens_.insert(OfferLocator(token), token);
    }
    // Serving a token again replaces its earlier offer.
    offers_.insert(token, {receiver, std::move(files), std::move(keys)});
}

void TransferServer::ListAndServe(const QByteArray& token, const QHostAddress& receiver,
                                  const QStringList& paths, std::optional<PeerKeys> keys) {
    Q_ASSERT(OnThreadOf(*this));
    Failure failure;
    std::optional<OfferedFiles> files = CollectOfferedFiles(paths, &failure);
    if (!files) {
        emit ListingFailed(token, failure);
        return;
    }
    // The one listing is shared by the served offer and the Listed signal.
    auto listed = std::make_shared<const OfferedFiles>(std::move(*files));
    Serve(token, receiver, listed, std::move(keys));
    emit Listed(token, listed);
}

void TransferServer::Withdraw(const QByteArray& token) {
    Q_ASSERT(OnThreadOf(*this));
    offers_.remove(token);
    sealedTokens_.remove(OfferLocator(token));
    // A copy is walked, since each session's Closed handler erases that session from sessions_.
    for (ServingSession* session : std::vector(sessions_)) {
        if (session->Token() == token) {
            session->Close();
        }
    }
}

void TransferServer::Accept() {
    // Drains every pending connection, since one newConnection signal may stand for several.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Once 64 sessions are open, each further connection is cut at once and its socket freed
        // later.
        if (std::ssize(sessions_) >= kConnectionLimit) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* session = new ServingSession(
            socket,
            [this](const QByteArray& token, const QHostAddress& peer,
                   const std::optional<crypto::PublicKey>& key) {
                return FindFiles(token, peer, key);
            },
            [this](const QByteArray& locator, const QHostAddress& peer) {
                return FindSealed(locator, peer);
            },
            this);
        sessions_.push_back(session);
        connect(session, &ServingSession::Progress, this, &TransferServer::Progress);
        connect(session, &ServingSession::Finished, this, &TransferServer::Finished);
        connect(session, &ServingSession::Closed, this, [this, session] {
            std::erase(sessions_, session);
            // deleteLater, since the session is still emitting Closed when this runs.
            session->deleteLater();
        });
    }
}

std::variant<std::shared_ptr<const OfferedFiles>, Refusal> TransferServer::FindFiles(
    const QByteArray& token, const QHostAddress& peer,
    const std::optional<crypto::PublicKey>& key) const {
    const auto found = offers_.constFind(token);
    // An offer with keys is unknown to a plain connection, whoever holds its token.
    if (found == offers_.constEnd() || found->keys.has_value() != key.has_value() ||
        (key && *key != found->keys->remote)) {
        return Refusal::UnknownToken;
    }
    // The token is checked before the address, so a wrong token gives UnknownToken from any
    // address; TolerantConversion lets an IPv4-mapped IPv6 address match its IPv4 form.
    if (!found->receiver.isEqual(peer, QHostAddress::TolerantConversion)) {
        return Refusal::WrongAddress;
    }
    return found->files;
}

std::variant<SealedHandshake::Offer, Refusal> TransferServer::FindSealed(
    const QByteArray& locator, const QHostAddress& peer) const {
    const auto token = sealedTokens_.constFind(locator);
    const auto found =
        token == sealedTokens_.constEnd() ? offers_.constEnd() : offers_.constFind(*token);
    // A plain offer is never found by locator, because Serve files locators only for offers with
    // keys.
    if (found == offers_.constEnd() || !found->keys) {
        return Refusal::UnknownToken;
    }
    if (!found->receiver.isEqual(peer, QHostAddress::TolerantConversion)) {
        return Refusal::WrongAddress;
    }
    return SealedHandshake::Offer{*token, *found->keys};
}

}  // namespace lanchat::transfer
