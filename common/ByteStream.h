#pragma once

// Little-endian fields in and out of byte strings, for the codecs of datagrams and frames.
// The reader never reads past its end: a short read marks it failed and yields zeros.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringDecoder>
#include <QtEndian>
#include <optional>

namespace lanchat {

class ByteWriter {
  public:
    template <typename T>
    ByteWriter& Put(T value) {
        char bytes[sizeof(T)];
        qToLittleEndian(value, bytes);
        data_.append(bytes, sizeof(T));
        return *this;
    }
    ByteWriter& Bytes(QByteArrayView bytes) {
        data_.append(bytes);
        return *this;
    }
    QByteArray Take() { return std::move(data_); }

  private:
    QByteArray data_;
};

class ByteReader {
  public:
    explicit ByteReader(QByteArrayView data) : data_(data) {}

    template <typename T>
    T Get() {
        if (!Has(sizeof(T))) {
            failed_ = true;
            return T{};
        }
        const T value = qFromLittleEndian<T>(data_.data() + position_);
        position_ += sizeof(T);
        return value;
    }
    QByteArrayView Bytes(qsizetype count) {
        if (count < 0 || !Has(count)) {
            failed_ = true;
            return {};
        }
        const QByteArrayView bytes = data_.sliced(position_, count);
        position_ += count;
        return bytes;
    }
    // Everything read without running short, and nothing left over.
    bool Complete() const { return !failed_ && position_ == data_.size(); }
    bool Failed() const { return failed_; }

  private:
    bool Has(qsizetype count) const { return data_.size() - position_ >= count; }

    QByteArrayView data_;
    qsizetype position_ = 0;
    bool failed_ = false;
};

// The start of a payload that names its format: magic, version and type.
inline ByteWriter StartTagged(QByteArrayView magic, quint8 version, quint8 type) {
    ByteWriter writer;
    writer.Bytes(magic).Put<quint8>(version).Put<quint8>(type);
    return writer;
}

// A reader past the magic, the version and the type, or nothing when they are not these.
inline std::optional<ByteReader> OpenTagged(QByteArrayView payload, QByteArrayView magic,
                                            quint8 version, quint8 type) {
    ByteReader reader(payload);
    if (reader.Bytes(magic.size()) != magic || reader.Get<quint8>() != version ||
        reader.Get<quint8>() != type || reader.Failed()) {
        return std::nullopt;
    }
    return reader;
}

// Names travel as UTF-8; anything else is refused rather than guessed at.
inline std::optional<QString> StrictUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace lanchat
