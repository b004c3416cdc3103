#pragma once

// The emote picker `TfrmEmote`: the rows of an emote catalogue, keys and sentences as they
// are stored; the chosen key is sent at once as a chat line.

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

#include "conversation/EmoteCatalogue.h"
#include "framework/KWOKCancelForm.h"

class QLabel;

namespace lanchat {

class KeyValueGrid;

// The catalogue that fits a line to the selected address: aimed at nobody when it goes to
// everyone or to oneself, aimed at the participant otherwise. The line formatter expands
// the sent key with the same choice.
const EmoteCatalogue& CatalogueFor(QByteArrayView selected, QByteArrayView localAddress,
                                   const EmoteCatalogue& soloEmotes,
                                   const EmoteCatalogue& targetedEmotes);

class TfrmEmote : public TKWOKCancelForm {
    Q_OBJECT

  public:
    explicit TfrmEmote(const Skin& skin, QWidget* parent = nullptr);

    // Shows the catalogue's rows modally, the first one selected. The key of the chosen row
    // on OK; nothing on Cancel, or when the catalogue has no rows.
    std::optional<QByteArray> Choose(const EmoteCatalogue& catalogue);

    QLabel* const lblEmote;
    KeyValueGrid* const vlEmote;
};

}  // namespace lanchat
