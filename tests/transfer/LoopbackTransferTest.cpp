// The sender's server and the receiver's download over loopback, into a temporary folder,
// over plain and sealed connections, the sealed ones also through a relay that meddles with
// them; and the download against a sender written for the test that lies.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "support/FileBytes.h"
#include "support/FileTree.h"
#include "support/PrintFailure.h"
#include "support/WaitUntil.h"
#include "transfer/Download.h"
#include "transfer/ExtensionDatagrams.h"
#include "transfer/FrameReader.h"
#include "transfer/OfferedFiles.h"
#include "transfer/SealedWire.h"
#include "transfer/TransferServer.h"

namespace lanchat::transfer {
namespace {

using testing::WaitUntil;
using namespace Qt::StringLiterals;

// The server, the relays and the test senders all listen on kHere. kOther serves only as the
// address an offer names, so a fetch from kHere does not match it.
const QHostAddress kHere(u"127.0.0.1"_s);
const QHostAddress kOther(u"127.0.0.2"_s);

// Seeded with the size, so a given size gives the same bytes on every run. Only the low byte of
// each 32-bit value is kept.
QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(static_cast<quint32>(size));
    for (char& byte : bytes) {
        byte = static_cast<char>(random.generate());
    }
    return bytes;
}

// An ASSERT inside a void helper returns only from the helper, so the calling test carries on
// after a failed write.
void Write(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(testing::WriteFileWithFolders(path, bytes));
}

// Filled in by the download's signals. received holds one "name size hash" line per file, the hash
// cut to its first 8 hex digits.
struct Outcome {
    bool finished = false;
    bool intact = false;
    bool cancelled = false;
    Failure failure;
    QStringList received;
};

// Printed with a failed expectation to show why a download did not end intact.
std::string Why(const Outcome& outcome) {
    return ::testing::PrintToString(outcome.failure);
}

class LoopbackTransferTest : public ::testing::Test {
  protected:
    // Port 0 lets the system choose a free port, which FetchAll reads back through server_.Port().
    // Each Finished from the server is recorded as a pair of token and intact.
    void SetUp() override {
        QString error;
        ASSERT_TRUE(server_.Listen(kHere, 0, &error)) << error.toStdString();
        QObject::connect(
            &server_, &TransferServer::Finished,
            [this](const QByteArray& token, bool intact) { served_.emplace_back(token, intact); });
    }

    // Offers the paths to the receiver at this address; the token.
    QByteArray Serve(const QStringList& paths, const QHostAddress& receiver = kHere) {
        // The offer's file count and size are kept for the next Fetch, which passes them on as the
        // receiver would learn them from the offer. senderKeys_ is read here, so Seal has to come
        // before Serve for the offer to be sealed.
        Failure failure;
        std::optional<OfferedFiles> files = CollectOfferedFiles(paths, &failure);
        EXPECT_TRUE(files) << failure.detail.toStdString();
        const QByteArray token = NewOfferToken();
        fileCount_ = files->fileCount;
        totalSize_ = files->totalSize;
        server_.Serve(token, receiver, std::make_shared<const OfferedFiles>(std::move(*files)),
                      senderKeys_);
        return token;
    }

    // Seals the offers served and the downloads from here on, each side with its own key and
    // the other's.
    void Seal() {
        // Each side holds its own pair and the other side's public key, so either side can check
        // the key the other uses.
        const auto sender = std::make_shared<const crypto::KeyPair>(crypto::GenerateKeyPair());
        const auto receiver = std::make_shared<const crypto::KeyPair>(crypto::GenerateKeyPair());
        senderKeys_ = PeerKeys{sender, receiver->publicKey};
        receiverKeys_ = PeerKeys{receiver, sender->publicKey};
    }

    // The receiver's whole run against a sender written for the test, for an offer of so many
    // files and bytes.
    Outcome FetchFrom(quint16 port, quint32 files, quint64 size) {
        // No Serve sets these against a test sender, so the counts the offer would carry are given
        // here. The download lives until this returns, which is after Finished or after 5 s.
        fileCount_ = files;
        totalSize_ = size;
        Outcome outcome;
        const auto download = Fetch(NewOfferToken(), port, outcome);
        EXPECT_TRUE(WaitUntil([&] { return outcome.finished; }, 5000));
        return outcome;
    }

    // The lambdas hold outcome by reference, so the caller has to keep outcome alive as long as
    // the returned download. receiverKeys_ and silenceLimitMs_ are read now, so changes made later
    // apply only to later downloads.
    std::unique_ptr<Download> Fetch(const QByteArray& token, quint16 port, Outcome& outcome) {
        auto download =
            std::make_unique<Download>(Download::Source{kHere, kHere, port, token, fileCount_,
                                                        totalSize_, receiverKeys_, silenceLimitMs_},
                                       into_.path());
        QObject::connect(download.get(), &Download::FileReceived,
                         [&outcome](const QString& name, quint64 size, const QByteArray& sha) {
                             // For example, "report (1).bin 3145745 " followed by the first 8 hex
                             // digits of the SHA-256, in the same form Sha8 gives.
                             outcome.received.append(u"%1 %2 %3"_s.arg(name).arg(size).arg(
                                 QString::fromLatin1(sha.toHex().left(8))));
                         });
        QObject::connect(download.get(), &Download::Finished,
                         [&outcome](Download::Result result, const Failure& failure) {
                             // A second Finished fails the test, and the first one's outcome is
                             // overwritten by it.
                             EXPECT_FALSE(outcome.finished) << "finished twice";
                             outcome.finished = true;
                             outcome.intact = result == Download::Result::Intact;
                             outcome.cancelled = result == Download::Result::Cancelled;
                             outcome.failure = failure;
                         });
        download->Start();
        return download;
    }

    // With no port, the fetch goes straight to the server. A Meddler's port routes it through that
    // relay.
    Outcome FetchAll(const QByteArray& token, std::optional<quint16> port = std::nullopt) {
        Outcome outcome;
        const auto download = Fetch(token, port.value_or(server_.Port()), outcome);
        EXPECT_TRUE(WaitUntil([&] { return outcome.finished; }, 10000));
        return outcome;
    }

    // Computes, from the bytes themselves, the same short hash that Fetch records from
    // FileReceived.
    static QString Sha8(const QByteArray& bytes) {
        return QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(8));
    }

    TransferServer server_;
    QTemporaryDir from_;
    QTemporaryDir into_;
    quint32 fileCount_ = 0;
    quint64 totalSize_ = 0;
    // The download's own limit by default. One test lowers it before fetching so that a silent
    // sender fails within the 5 s wait.
    int silenceLimitMs_ = Download::kSilenceLimitMs;
    // Empty means a plain connection. Seal fills both, and a test may set either back to empty.
    std::optional<PeerKeys> senderKeys_;
    std::optional<PeerKeys> receiverKeys_;
    std::vector<std::pair<QByteArray, bool>> served_;  // the sender's word on each end
};

// The cases that hold alike over plain and sealed connections.
class PlainOrSealedTransferTest : public LoopbackTransferTest,
                                  public ::testing::WithParamInterface<bool> {
  protected:
    // Each TEST_P runs twice, as Connections/…/Plain and …/Sealed, with the sealed run keying both
    // sides before the test body serves anything.
    void SetUp() override {
        LoopbackTransferTest::SetUp();
        if (GetParam()) {
            Seal();
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Connections, PlainOrSealedTransferTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& sealed) {
                             return sealed.param ? "Sealed" : "Plain";
                         });

// The 17 bytes past 3 MiB leave a short last piece. The existing "report.bin" must survive, with
// the new file landing as "report (1).bin". The sender's own Finished may come after the
// receiver's, hence the wait on served_.
TEST_P(PlainOrSealedTransferTest, AFileArrivesIntactBesideOneOfTheSameName) {
    const QByteArray content = RandomBytes(3 * 1024 * 1024 + 17);
    Write(from_.filePath(u"report.bin"_s), content);
    Write(into_.filePath(u"report.bin"_s), "older");
    const QByteArray token = Serve({from_.filePath(u"report.bin"_s)});
    const Outcome outcome = FetchAll(token);
    ASSERT_TRUE(outcome.intact) << Why(outcome);
    ASSERT_TRUE(WaitUntil([&] { return !served_.empty(); })) << "the sender hears of the end";
    EXPECT_EQ(served_, (std::vector<std::pair<QByteArray, bool>>{{token, true}}));
    EXPECT_EQ(outcome.received,
              QStringList{u"report (1).bin %1 %2"_s.arg(content.size()).arg(Sha8(content))});
    EXPECT_EQ(testing::FileBytes(into_.filePath(u"report (1).bin"_s)), content);
    EXPECT_EQ(testing::FileBytes(into_.filePath(u"report.bin"_s)), "older");
    EXPECT_EQ(testing::FileTree(into_.path()), (QStringList{u"report (1).bin"_s, u"report.bin"_s}));
}

// Covers a non-ASCII folder name, a hidden file, an empty file and an empty nested folder. The
// five received lines are a.jpg, b c.jpg, empty.txt, .hidden and loose.txt, since folders are not
// reported as received.
TEST_P(PlainOrSealedTransferTest, AFolderArrivesWithItsSubfoldersEmptyFilesAndEmptyFolders) {
    const QString album = from_.filePath(u"相册"_s);
    Write(album + u"/2025/a.jpg"_s, RandomBytes(70000));
    Write(album + u"/2025/winter/b c.jpg"_s, RandomBytes(5));
    Write(album + u"/empty.txt"_s, {});
    Write(album + u"/.hidden"_s, "h");
    QDir().mkpath(album + u"/nothing/here"_s);
    Write(from_.filePath(u"loose.txt"_s), "loose");
    const Outcome outcome = FetchAll(Serve({album, from_.filePath(u"loose.txt"_s)}));
    ASSERT_TRUE(outcome.intact) << Why(outcome);
    EXPECT_EQ(testing::FileTree(into_.path()), testing::FileTree(from_.path()));
    EXPECT_EQ(testing::FileBytes(into_.filePath(u"相册/2025/a.jpg"_s)),
              testing::FileBytes(album + u"/2025/a.jpg"_s));
    EXPECT_EQ(testing::FileBytes(into_.filePath(u"相册/empty.txt"_s)), QByteArray());
    EXPECT_EQ(outcome.received.size(), 5);
}

// The token is checked together with the receiver's address, and a withdrawn token is refused like
// an unknown one. No refusal writes anything.
TEST_P(PlainOrSealedTransferTest, OnlyTheAddressOfferedWithALiveTokenIsServed) {
    Write(from_.filePath(u"a.txt"_s), "secret");
    const QByteArray elsewhere = Serve({from_.filePath(u"a.txt"_s)}, kOther);
    Outcome wrongAddress = FetchAll(elsewhere);
    EXPECT_FALSE(wrongAddress.intact);
    EXPECT_EQ(wrongAddress.failure, Failure{FailureReason::OfferedElsewhere});
    Outcome unknown = FetchAll(NewOfferToken());
    EXPECT_EQ(unknown.failure, Failure{FailureReason::OfferGone});
    const QByteArray withdrawn = Serve({from_.filePath(u"a.txt"_s)});
    server_.Withdraw(withdrawn);
    EXPECT_EQ(FetchAll(withdrawn).failure, Failure{FailureReason::OfferGone});
    EXPECT_EQ(testing::FileTree(into_.path()), QStringList());
}

// Runs once with the sender withdrawing the offer and once with the receiver aborting, each time
// from no part. The final fetch then resumes from the part the receiver's abort left.
TEST_P(PlainOrSealedTransferTest, ACancelOnEitherSideKeepsThePartWhichTheNextAttemptResumes) {
    const QByteArray content = RandomBytes(16 * 1024 * 1024);
    Write(from_.filePath(u"big.bin"_s), content);
    const QString part = into_.filePath(u"big.bin.part"_s);
    for (const bool senderCancels : {true, false}) {
        SCOPED_TRACE(senderCancels ? "sender cancels" : "receiver cancels");
        QFile::remove(part);
        const QByteArray token = Serve({from_.filePath(u"big.bin"_s)});
        Outcome outcome;
        const auto download = Fetch(token, server_.Port(), outcome);
        quint64 cutAt = 0;
        // cutAt guards the cut so it happens only once per run, at the first progress past 1 MiB.
        // The part must then hold more than that and less than the whole file.
        QObject::connect(download.get(), &Download::Progress, [&](quint64 bytes) {
            if (cutAt == 0 && bytes > 1024 * 1024) {
                cutAt = bytes;
                if (senderCancels) {
                    server_.Withdraw(token);
                } else {
                    // Only the sender's withdrawal is waited on for a Cancelled result. After the
                    // receiver's own abort, only the part is checked.
                    download->Abort();
                }
            }
        });
        ASSERT_TRUE(WaitUntil([&] { return cutAt > 0; }, 10000));
        if (senderCancels) {
            ASSERT_TRUE(WaitUntil([&] { return outcome.finished; }, 10000));
            EXPECT_TRUE(outcome.cancelled) << Why(outcome);
        }
        EXPECT_FALSE(QFile::exists(into_.filePath(u"big.bin"_s)));
        const qint64 kept = QFileInfo(part).size();
        EXPECT_GT(kept, 1024 * 1024);
        EXPECT_LT(kept, content.size());
    }
    const Outcome resumed = FetchAll(Serve({from_.filePath(u"big.bin"_s)}));
    ASSERT_TRUE(resumed.intact) << Why(resumed);
    EXPECT_EQ(testing::FileBytes(into_.filePath(u"big.bin"_s)), content);
    EXPECT_FALSE(QFile::exists(part));
}

// Each case sets the keys before Serve and Fetch read them, then serves a fresh offer. A wrong key
// on either side is refused. A wrong token, or a sealed and a plain side meeting, finds no offer.
TEST_F(LoopbackTransferTest, ASealedOfferOpensOnlyToItsKeysAndTokenAndAPlainOneNotSealed) {
    Write(from_.filePath(u"a.txt"_s), "secret");
    Seal();
    const PeerKeys sender = *senderKeys_;
    const PeerKeys receiver = *receiverKeys_;
    const auto stranger = std::make_shared<const crypto::KeyPair>(crypto::GenerateKeyPair());
    struct Case {
        const char* what;
        std::optional<PeerKeys> offered;
        std::optional<PeerKeys> fetching;
        bool offersToken;
        Failure failure;
    };
    const Case cases[] = {
        {"another receiver's key",
         sender,
         PeerKeys{stranger, receiver.remote},
         true,
         {FailureReason::RequestRefused}},
        {"another sender's key expected",
         sender,
         PeerKeys{receiver.local, stranger->publicKey},
         true,
         {FailureReason::RequestRefused}},
        {"another token", sender, receiver, false, {FailureReason::OfferGone}},
        {"the token alone, in the clear", sender, std::nullopt, true, {FailureReason::OfferGone}},
        {"a plain offer", std::nullopt, receiver, true, {FailureReason::OfferGone}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        senderKeys_ = c.offered;
        receiverKeys_ = c.fetching;
        const QByteArray token = Serve({from_.filePath(u"a.txt"_s)});
        const Outcome outcome = FetchAll(c.offersToken ? token : NewOfferToken());
        EXPECT_FALSE(outcome.intact);
        EXPECT_EQ(outcome.failure, c.failure) << Why(outcome);
        EXPECT_EQ(testing::FileTree(into_.path()), QStringList());
    }
}

// Passes the bytes between a receiver and the sender's server, and meddles with those of one
// way: flips a bit of the byte at an offset, or closes both connections there. It keeps the
// bytes it passed on to the receiver.
class Meddler {
  public:
    enum class Way { ToReceiver, ToSender };
    enum class Meddling { None, Flip, Cut };

    // For each receiver that connects, opens one connection to the sender's server and passes
    // bytes both ways. The sender socket is a Qt child of the receiver socket, so it goes when
    // that one is deleted.
    Meddler(quint16 senderPort, Way way, qint64 at, Meddling how) : at_(at), how_(how) {
        server_.listen(kHere, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this, senderPort, way] {
            QTcpSocket* receiver = server_.nextPendingConnection();
            auto* sender = new QTcpSocket(receiver);
            sender->connectToHost(kHere, senderPort);
            Pass(*receiver, *sender, way == Way::ToSender, toSender_);
            Pass(*sender, *receiver, way == Way::ToReceiver, toReceiver);
        });
    }

    quint16 Port() const { return server_.serverPort(); }
    QByteArray toReceiver;

  private:
    // offset counts the bytes already passed this way, so at_ is a position in the whole stream.
    // For example, with 1000 bytes passed and a 500-byte chunk, at_ = 1200 meddles with index 200
    // of the chunk. An at_ of -1 never matches, so the relay only passes.
    void Pass(QTcpSocket& from, QTcpSocket& to, bool meddles, QByteArray& passed) {
        QObject::connect(&from, &QTcpSocket::readyRead, [this, &from, &to, meddles, &passed] {
            QByteArray bytes = from.readAll();
            const qint64 offset = passed.size();
            if (meddles && at_ >= offset && at_ < offset + bytes.size()) {
                if (how_ == Meddling::Cut) {
                    // Forwards the bytes before at_, then closes both sides. These last bytes are
                    // not added to passed.
                    bytes.truncate(at_ - offset);
                    from.abort();
                    to.write(bytes);
                    to.disconnectFromHost();
                    return;
                }
                if (how_ == Meddling::Flip) {
                    // 0x20 changes exactly one bit of that byte.
                    bytes[at_ - offset] = static_cast<char>(bytes[at_ - offset] ^ 0x20);
                }
            }
            passed += bytes;
            to.write(bytes);
        });
        // A close on one side closes the other after its pending writes. With to as the context,
        // the link goes when to is deleted.
        QObject::connect(&from, &QTcpSocket::disconnected, &to, [&to] { to.disconnectFromHost(); });
    }

    QTcpServer server_;
    QByteArray toSender_;
    qint64 at_;
    Meddling how_;
};

// The relay meddles with nothing and only keeps what reaches the receiver. Neither a 32-byte slice
// from the middle of the file, nor the token, nor the file name may appear in it.
TEST_F(LoopbackTransferTest, ASealedConnectionShowsNeitherTokenNorFileInTheClear) {
    const QByteArray content = RandomBytes(300000);
    Write(from_.filePath(u"a.bin"_s), content);
    Seal();
    const QByteArray token = Serve({from_.filePath(u"a.bin"_s)});
    Meddler relay(server_.Port(), Meddler::Way::ToReceiver, -1, Meddler::Meddling::None);
    const Outcome outcome = FetchAll(token, relay.Port());
    ASSERT_TRUE(outcome.intact) << Why(outcome);
    EXPECT_EQ(testing::FileBytes(into_.filePath(u"a.bin"_s)), content);
    EXPECT_FALSE(relay.toReceiver.contains(content.sliced(100000, 32)));
    EXPECT_FALSE(relay.toReceiver.contains(token));
    EXPECT_FALSE(relay.toReceiver.contains("a.bin"));
}

TEST_F(LoopbackTransferTest, ABitChangedOrACutOnASealedConnectionFailsIt) {
    const QByteArray content = RandomBytes(3 * 1024 * 1024);
    Write(from_.filePath(u"a.bin"_s), content);
    Seal();
    using enum Meddler::Way;
    using enum Meddler::Meddling;
    // The receiver opens with the clear header, then its first handshake message as a record.
    constexpr qint64 kFirstMessage = kSealedOpenSize + kRecordHeaderSize;
    // The case offsets count from these two points: kFirstMessage + 40 falls inside the first
    // handshake message, and kFirstRecord + 10 past it, in the open frame's record.
    constexpr qint64 kFirstRecord = kFirstMessage + 48;
    struct Case {
        const char* what;
        Meddler::Way way;
        qint64 at;
        Meddler::Meddling how;
        Failure failure;
    };
    const Case cases[] = {
        {"the offer's locator", ToSender, kSealedOpenSize - 1, Flip, {FailureReason::OfferGone}},
        {"the first handshake message",
         ToSender,
         kFirstMessage + 40,
         Flip,
         {FailureReason::RequestRefused}},
        {"the open frame's record",
         ToSender,
         kFirstRecord + 10,
         Flip,
         {FailureReason::ConnectionLost}},
        {"the handshake's answer", ToReceiver, 10, Flip, {FailureReason::Garbled}},
        {"a record of the file", ToReceiver, 1000000, Flip, {FailureReason::Garbled}},
        {"a record's length",
         ToReceiver,
         50 + kRecordHeaderSize + kRecordLimit,
         Flip,
         {FailureReason::Garbled}},
        {"cut within the file", ToReceiver, 1000000, Cut, {FailureReason::ConnectionLost}},
        {"cut between records",
         ToReceiver,
         50 + 2 * (kRecordHeaderSize + kRecordLimit),
         Cut,
         {FailureReason::ConnectionLost}},
    };
    // The part is removed before each case, so each run starts from nothing. Whatever the broken
    // run wrote must be a prefix of the real content.
    const QString part = into_.filePath(u"a.bin.part"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(part);
        const QByteArray token = Serve({from_.filePath(u"a.bin"_s)});
        Meddler relay(server_.Port(), c.way, c.at, c.how);
        const Outcome outcome = FetchAll(token, relay.Port());
        EXPECT_FALSE(outcome.intact);
        EXPECT_EQ(outcome.failure, c.failure) << Why(outcome);
        EXPECT_FALSE(QFile::exists(into_.filePath(u"a.bin"_s)));
        // What was written before is the sender's own, to resume from.
        EXPECT_TRUE(content.startsWith(testing::FileBytes(part)));
    }
}

// A sender written for the test: answers the list request with its list, and each file request
// with what the case scripts; it records the requests.
class LyingSender {
  public:
    using Script = std::function<void(QTcpSocket&, const FileRequest&)>;

    // Answers only list and file requests, ignoring any other frame and never checking a token.
    // One readyRead may bring several frames, so the reader is drained in a loop.
    LyingSender(std::vector<ListEntry> list, Script script)
        : list_(std::move(list)), script_(std::move(script)) {
        server_.listen(kHere, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                while (std::optional<Frame> frame = reader_.Next(*socket)) {
                    if (frame->type == FrameType::ListRequest) {
                        socket->write(EncodeFrame(FrameType::List, EncodeList(list_)));
                    } else if (frame->type == FrameType::FileRequest) {
                        // The request is recorded before the script runs, so a script can see the
                        // requests that came before it through requests.
                        requests.push_back(*DecodeFileRequest(frame->body));
                        script_(*socket, requests.back());
                    }
                }
            });
        });
    }

    quint16 Port() const { return server_.serverPort(); }
    std::vector<FileRequest> requests;

  private:
    QTcpServer server_;
    FrameReader reader_{FramesFrom::Receiver};
    std::vector<ListEntry> list_;
    Script script_;
};

// The FileStart echoes the request's index and offset with the given size, then comes one Data
// frame, then a FileEnd with the hash of whole. Keeping whole apart from data lets a case hash
// bytes other than those sent, or a part plus the data when resuming.
void SendFile(QTcpSocket& socket, const FileRequest& request, quint64 announced,
              const QByteArray& data, const QByteArray& whole) {
    socket.write(EncodeFrame(FrameType::FileStart,
                             EncodeFileStart({request.index, request.offset, announced})));
    socket.write(EncodeFrame(FrameType::Data, data));
    socket.write(EncodeFrame(FrameType::FileEnd,
                             QCryptographicHash::hash(whole, QCryptographicHash::Sha256)));
}

// Each case breaks one promise: the listed size, the size announced in FileStart, the bytes sent
// or the hash. For example, "jello" hashed as "hello" fails as Damaged with the file's name. The
// empty tree means no part is left behind either.
TEST_F(LoopbackTransferTest, ALyingSenderFailsTheFileAndLeavesNothingUnderItsName) {
    struct Case {
        const char* what;
        quint64 listed;
        quint64 announced;
        QByteArray sent;
        QByteArray hashed;
        Failure failure;
    };
    const Case cases[] = {
        {"more bytes", 5, 5, "hello!", "hello!", {FailureReason::TooMuchData}},
        {"fewer bytes", 5, 5, "hell", "hell", {FailureReason::TooLittleData}},
        {"another size announced", 5, 6, "hello!", "hello!", {FailureReason::FileMismatch}},
        {"damaged", 5, 5, "jello", "hello", {FailureReason::Damaged, u"a.txt"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LyingSender sender({{false, u"a.txt"_s, c.listed}},
                           [&](QTcpSocket& socket, const FileRequest& request) {
                               SendFile(socket, request, c.announced, c.sent, c.hashed);
                           });
        const Outcome outcome = FetchFrom(sender.Port(), 1, c.listed);
        EXPECT_FALSE(outcome.intact);
        EXPECT_EQ(outcome.failure, c.failure) << Why(outcome);
        EXPECT_EQ(testing::FileTree(into_.path()), QStringList());
    }
}

// Paths that climb out, are absolute or hold an empty part are refused. So are lists larger than
// the offer's one file of one byte. An empty requests list shows that no file was asked for.
TEST_F(LoopbackTransferTest, HostileListsAreRefusedBeforeAnythingIsWritten) {
    const std::vector<std::vector<ListEntry>> lists = {
        {{false, u"../escape.txt"_s, 1}},
        {{false, u"/tmp/escape.txt"_s, 1}},
        {{true, u"ok"_s, 0}, {false, u"ok//x"_s, 1}},
        {{false, u"a.txt"_s, 2}},                          // the offer said one byte
        {{false, u"a.txt"_s, 1}, {false, u"b.txt"_s, 0}},  // the offer said one file
    };
    for (const std::vector<ListEntry>& list : lists) {
        // The trace names each list by the path of its last entry.
        SCOPED_TRACE(list.back().path.toStdString());
        LyingSender sender(list, [](QTcpSocket&, const FileRequest&) {});
        const Outcome outcome = FetchFrom(sender.Port(), 1, 1);
        EXPECT_FALSE(outcome.intact);
        EXPECT_TRUE(sender.requests.empty());
        EXPECT_EQ(testing::FileTree(into_.path()), QStringList());
    }
}

// Sends the file's start and 5 of its 10 bytes, then nothing more. After 300 ms of silence the
// download fails, keeping those 5 bytes in the part.
TEST_F(LoopbackTransferTest, ASenderThatFallsSilentFailsTheDownloadWhichKeepsItsPart) {
    silenceLimitMs_ = 300;
    LyingSender sender({{false, u"a.txt"_s, 10}}, [](QTcpSocket& socket,
                                                     const FileRequest& request) {
        socket.write(EncodeFrame(FrameType::FileStart, EncodeFileStart({request.index, 0, 10})));
        socket.write(EncodeFrame(FrameType::Data, "hello"));
    });
    const Outcome outcome = FetchFrom(sender.Port(), 1, 10);
    EXPECT_FALSE(outcome.intact);
    EXPECT_EQ(outcome.failure, Failure{FailureReason::SenderSilent});
    EXPECT_EQ(testing::FileBytes(into_.filePath(u"a.txt.part"_s)), "hello") << "to resume from";
}

// The part is a symbolic link to a file outside the download folder. Writing must fail on the
// part's path and leave the linked file as it was.
TEST_F(LoopbackTransferTest, APartThatIsALinkIsNeverWrittenThrough) {
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(u"victim.txt"_s);
    Write(victim, "keep");
    ASSERT_TRUE(QFile::link(victim, into_.filePath(u"a.txt.part"_s)));
    LyingSender sender({{false, u"a.txt"_s, 5}},
                       [](QTcpSocket& socket, const FileRequest& request) {
                           SendFile(socket, request, 5, "hello", "hello");
                       });
    const Outcome outcome = FetchFrom(sender.Port(), 1, 5);
    EXPECT_FALSE(outcome.intact);
    EXPECT_EQ(outcome.failure,
              (Failure{FailureReason::CannotWrite, into_.filePath(u"a.txt.part"_s)}));
    EXPECT_EQ(testing::FileBytes(victim), "keep");
    EXPECT_FALSE(QFile::exists(into_.filePath(u"a.txt"_s)));
}

// The 6-byte part makes the request start at offset 6. The sender adds "world" and hashes all 11
// bytes, after which the part is gone and only a.txt remains.
TEST_F(LoopbackTransferTest, TheRequestStartsAtThePartsEndAndTheHashCoversBoth) {
    Write(into_.filePath(u"a.txt.part"_s), "hello ");
    LyingSender sender({{false, u"a.txt"_s, 11}},
                       [](QTcpSocket& socket, const FileRequest& request) {
                           SendFile(socket, request, 11, "world", "hello world");
                       });
    const Outcome outcome = FetchFrom(sender.Port(), 1, 11);
    EXPECT_TRUE(outcome.intact) << Why(outcome);
    ASSERT_EQ(sender.requests.size(), 1U);
    EXPECT_EQ(sender.requests[0].offset, 6U);
    EXPECT_EQ(testing::FileBytes(into_.filePath(u"a.txt"_s)), "hello world");
    EXPECT_EQ(testing::FileTree(into_.path()), QStringList{u"a.txt"_s});
}

// a and b have no part and c has 1 of its 2 bytes, so the offer's total is 1 + 1 + 2 = 4.
TEST_F(LoopbackTransferTest, FilesWithoutAPartAreAskedForWithoutWaitingForTheOneBefore) {
    Write(into_.filePath(u"c.txt.part"_s), "c");
    std::vector<ListEntry> list{
        {false, u"a.txt"_s, 1}, {false, u"b.txt"_s, 1}, {false, u"c.txt"_s, 2}};
    LyingSender* self = nullptr;
    // Answers only once the first two are asked for: a receiver that waited for each file
    // before asking for the next would wait for ever.
    LyingSender sender(list, [&](QTcpSocket& socket, const FileRequest& request) {
        // a is answered only when b is asked for, using the first recorded request.
        if (request.index == 1) {
            SendFile(socket, self->requests[0], 1, "a", "a");
            SendFile(socket, request, 1, "b", "b");
        } else if (request.index == 2) {
            SendFile(socket, request, 2, "d", "cd");
        }
    });
    // Set after construction, since the script cannot name sender earlier. It runs only once
    // requests arrive, which is after this line.
    self = &sender;
    const Outcome outcome = FetchFrom(sender.Port(), 3, 4);
    EXPECT_TRUE(outcome.intact) << Why(outcome);
    ASSERT_EQ(sender.requests.size(), 3U);
    EXPECT_EQ(sender.requests[2].offset, 1U);  // c.txt resumes, asked for once under way
    EXPECT_EQ(testing::FileBytes(into_.filePath(u"c.txt"_s)), "cd");
}

// The sender never answers, so the first download stays on its request holding a.txt.part. A
// second one into the same folder must refuse at once, without touching the part, while the first
// carries on unfinished.
TEST_F(LoopbackTransferTest, TwoDownloadsNeverWriteIntoOnePart) {
    LyingSender sender({{false, u"a.txt"_s, 11}}, [](QTcpSocket&, const FileRequest&) {});
    fileCount_ = 1;
    totalSize_ = 11;
    Outcome first;
    const auto hanging = Fetch(NewOfferToken(), sender.Port(), first);
    ASSERT_TRUE(WaitUntil([&] { return sender.requests.size() == 1; }, 5000));
    Outcome second;
    const auto again = Fetch(NewOfferToken(), sender.Port(), second);
    ASSERT_TRUE(WaitUntil([&] { return second.finished; }, 5000));
    EXPECT_EQ(second.failure,
              (Failure{FailureReason::AlreadyReceiving, into_.filePath(u"a.txt.part"_s)}));
    EXPECT_FALSE(first.finished);
}

}  // namespace
}  // namespace lanchat::transfer
