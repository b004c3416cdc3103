#pragma once

// An emote catalogue: ordered rows of a "/key" and the action sentence it expands to.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <optional>
#include <vector>

namespace lanchat {

struct EmoteRow {
    QByteArray Key;
    QByteArray Sentence;
};

class EmoteCatalogue {
  public:
    // Resource names of the catalogue for lines aimed at nobody, and at one participant.
    static constexpr QStringView kSoloEmotes = u"emotes1";
    static constexpr QStringView kTargetedEmotes = u"emotes2";

    // One row per line, "key=sentence"; lines end at CR, LF or CR LF. The sentence is
    // kept byte for byte. Lines without "=" are no rows.
    static EmoteCatalogue Parse(QByteArrayView text);

    // A catalogue built into the program; empty when there is no such resource.
    static EmoteCatalogue LoadBuiltin(QStringView resourceName);

    const std::vector<EmoteRow>& Rows() const { return rows_; }

    // The sentence of the first row whose key is the whole text, letter case ignored.
    std::optional<QByteArray> Find(QByteArrayView text) const;

  private:
    std::vector<EmoteRow> rows_;
};

}  // namespace lanchat
