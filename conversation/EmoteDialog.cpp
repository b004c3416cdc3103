/*
 * Chooses the emote catalogue for a selected address and shows a catalogue in a modal grid. The
 * grid returns the raw key of the chosen row. Rows are decoded from code page 936 only for
 * display, and the key is looked up by grid row index, so the grid must list the rows in catalogue
 * order.
 */
#include "conversation/EmoteDialog.h"

#include <QLabel>
#include <QToolButton>

#include "chat/ChatPacket.h"
#include "chat/Cp936Text.h"
#include "conversation/KeyValueGrid.h"

using namespace Qt::StringLiterals;

namespace lanchat {

const EmoteCatalogue& CatalogueFor(QByteArrayView selected, QByteArrayView localAddress,
                                   const EmoteCatalogue& soloEmotes,
                                   const EmoteCatalogue& targetedEmotes) {
    // Example: the local address or BroadcastAddress gives soloEmotes, and any other address gives
    // targetedEmotes.
    const bool aimed = selected != localAddress && selected != BroadcastAddress;
    return aimed ? targetedEmotes : soloEmotes;
}

TfrmEmote::TfrmEmote(const Skin& skin, QWidget* parent)
    : TKWOKCancelForm(skin, parent),
      lblEmote(new QLabel(u"动作表情列表:"_s, ClientPanel())),
      vlEmote(new KeyValueGrid(ClientPanel(), {16, 32, 481, 273}, u"表情"_s, u"文字"_s, 70)) {
    setWindowTitle(u"发送动作表情"_s);
    lblEmote->setTextFormat(Qt::PlainText);
    lblEmote->setGeometry(16, 16, 78, 12);
    // A double-click in the grid acts like pressing OK.
    connect(vlEmote, &KeyValueGrid::gridDoubleClicked, btnOK, &QToolButton::click);
    FormCreate();
}

std::optional<QByteArray> TfrmEmote::Choose(const EmoteCatalogue& catalogue) {
    std::vector<std::pair<QString, QString>> rows;
    for (const EmoteRow& row : catalogue.Rows()) {
        rows.emplace_back(DecodeCp936(row.Key), DecodeCp936(row.Sentence));
    }
    vlEmote->SetRows(rows);
    // SelectedRow is -1 when the catalogue has no rows.
    if (exec() != kModalResultOK || vlEmote->SelectedRow() < 0) {
        return std::nullopt;
    }
    // The index is valid because SetRows made one grid row per catalogue row, in the same order.
    return catalogue.Rows()[static_cast<size_t>(vlEmote->SelectedRow())].Key;
}

}  // namespace lanchat
