/*
 * Tests the predefined-text dialog, the emote picker and CatalogueFor against real widgets. Both
 * dialogs run modally, so each test queues its action with WhileOpen; the action then runs inside
 * the dialog's event loop and must close it, or Execute and Choose never return. The
 * predefined-text fixture hosts an entry line limited to 256 characters and a list pane. The
 * dialog writes the chosen text into that entry line, at the caret or over the selection when the
 * entry had focus and over everything otherwise. The emote picker returns the chosen key, or
 * nothing on cancel.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "chat/ChatPacket.h"
#include "chat/Cp936Text.h"
#include "conversation/EmoteDialog.h"
#include "conversation/KeyValueGrid.h"
#include "conversation/PreDefDialog.h"
#include "support/PrintQString.h"
#include "support/TestSkins.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

using testing::SkinOff;
using testing::SkinOn;

// While the dialog is open, runs the action, which must end it; then runs the opener's
// remaining work.
void WhileOpen(QDialog& dialog, const std::function<void()>& action) {
    // A zero-delay timer fires only once the dialog's modal loop processes events; using the
    // dialog as context drops the call if the dialog is gone, and the action is captured by value
    // because it runs after WhileOpen has returned.
    QTimer::singleShot(0, &dialog, [&dialog, action] {
        EXPECT_TRUE(dialog.isVisible());
        action();
    });
}

QStringList RowTexts(const KeyValueGrid& grid, int column) {
    QStringList texts;
    for (int row = 0; row < grid.rowCount(); ++row) {
        // Every cell of the shown column is assumed to hold an item; a missing one would be
        // dereferenced.
        texts.append(grid.item(row, column)->text());
    }
    return texts;
}

void ClickOK(TKWOKCancelForm& dialog) {
    dialog.btnOK->click();
}

// The main window's part: an entry line limited to 256 characters and a pane that can take
// the focus instead.
class PreDefDialogTest : public ::testing::Test {
  protected:
    // dir_ is declared before path_, so the temporary folder exists when path_ is built. dialog_
    // is declared last and so destroyed first, deleting the dialog before host_ deletes its
    // children.
    PreDefDialogTest()
        : entry_(new QLineEdit(&host_)),
          pane_(new QListWidget(&host_)),
          path_(dir_.filePath(u"lanchat.txt"_s)) {
        auto* layout = new QVBoxLayout(&host_);
        layout->addWidget(pane_);
        layout->addWidget(entry_);
        entry_->setMaxLength(256);
        host_.show();
        host_.activateWindow();
        // The host must be the active window, or the focus checks after each dialog closes would
        // not hold.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&host_));
    }

    void WriteTexts(std::u8string_view utf8) {
        QFile file(path_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The dialog reads the file as code page 936, so the UTF-8 text is converted before
        // writing.
        file.write(Cp936FromUtf8(utf8));
    }

    // Created on first use, so that a test writes its file first.
    TfrmPreDef& Dialog() {
        if (!dialog_) {
            // The dialog reads its categories here, which is why tests write the file before the
            // first call and reset dialog_ to make it read again.
            dialog_ = std::make_unique<TfrmPreDef>(SkinOn(), entry_, path_, &host_);
        }
        return *dialog_;
    }

    // Opens the dialog; while it is open, runs the action, which ends it.
    void Execute(const std::function<void(TfrmPreDef&)>& action) {
        TfrmPreDef& dialog = Dialog();
        WhileOpen(dialog, [&dialog, action] { action(dialog); });
        // Blocks until the queued action closes the dialog.
        dialog.Execute();
    }

    QTemporaryDir dir_;
    QWidget host_;
    QLineEdit* const entry_;
    QListWidget* const pane_;
    const QString path_;
    std::unique_ptr<TfrmPreDef> dialog_;
};

// Three categories: the first has a key with equals signs in its text, "Hi" and "hi" as one
// repeated key, and a 20-character text for the length tests; the last has no key lines.
const std::u8string_view kTexts =
    u8"[问候]\r\n"
    u8"早上好=大家早上好！\r\n"
    u8"x=a=b\r\n"
    u8"Hi=first\r\n"
    u8"hi=second\r\n"
    u8"长=一二三四五六七八九十一二三四五六七八九十\r\n"
    u8"[回答]\r\n"
    u8"好=好的\r\n"
    u8"[空]\r\n";

TEST_F(PreDefDialogTest, ShowsTheFirstCategoryAndItsRowsAtOnce) {
    WriteTexts(kTexts);
    TfrmPreDef& dialog = Dialog();
    EXPECT_EQ(dialog.windowTitle(), u"预定义文字"_s);
    // The empty category still counts, giving three entries.
    ASSERT_EQ(dialog.cboType->count(), 3);
    EXPECT_EQ(dialog.cboType->itemText(0), u"问候"_s);
    EXPECT_EQ(dialog.cboType->itemText(1), u"回答"_s);
    EXPECT_EQ(dialog.cboType->currentIndex(), 0);
    // Keys are shown as written and in file order, including both spellings of the repeated key.
    EXPECT_EQ(RowTexts(*dialog.vlPreDef, 0),
              QStringList({u"早上好"_s, u"x"_s, u"Hi"_s, u"hi"_s, u"长"_s}));
    EXPECT_EQ(dialog.vlPreDef->item(0, 1)->text(), u"大家早上好！"_s);
    EXPECT_EQ(dialog.vlPreDef->SelectedRow(), 0);
}

// One insertion scenario: the entry's text, selection, focus, the grid row confirmed and the
// resulting text.
struct InsertCase {
    const char* what;
    QString text;
    int selectionStart;
    int selectionLength;  // 0: the caret at selectionStart
    bool entryHasFocus;
    int row;
    QString expected;
};

TEST_F(PreDefDialogTest, InsertsTheChosenTextIntoTheEntryLine) {
    WriteTexts(kTexts);
    // 252 'a' plus "bcde" is exactly the 256-character limit.
    const QString full = QString(252, u'a') + u"bcde"_s;
    // Worked limits: 250 characters leave room for 6 of the 20 in row 4; replacing the last 4 of a
    // full line leaves room for 4. Row 3 is "hi" but gives "first", the text of the key's first
    // spelling.
    const InsertCase cases[] = {
        {"at the caret", u"Hi "_s, 3, 0, true, 0, u"Hi 大家早上好！"_s},
        {"at a caret inside", u"abcd"_s, 2, 0, true, 0, u"ab大家早上好！cd"_s},
        {"over the selection", u"Hi there"_s, 0, 2, true, 0, u"大家早上好！ there"_s},
        {"over everything when the focus was elsewhere", u"Hi there"_s, 3, 0, false, 0,
         u"大家早上好！"_s},
        {"a text holding equals signs, whole", QString(), 0, 0, true, 1, u"a=b"_s},
        {"the first text of a repeated key", u"> "_s, 2, 0, true, 3, u"> first"_s},
        {"as much as fits the length limit", QString(250, u'a'), 250, 0, true, 4,
         QString(250, u'a') + u"一二三四五六"_s},
        {"over the selection of a full line, as much as fits", full, 252, 4, true, 4,
         QString(252, u'a') + u"一二三四"_s},
    };
    for (const InsertCase& c : cases) {
        entry_->setText(c.text);
        entry_->setSelection(c.selectionStart, c.selectionLength);
        // With no selection, the caret is placed at selectionStart explicitly.
        if (c.selectionLength == 0) {
            entry_->setCursorPosition(c.selectionStart);
        }
        (c.entryHasFocus ? static_cast<QWidget*>(entry_) : pane_)->setFocus();
        Execute([&c](TfrmPreDef& dialog) {
            dialog.vlPreDef->setCurrentCell(c.row, 0);
            ClickOK(dialog);
        });
        EXPECT_EQ(entry_->text(), c.expected) << c.what;
        // After each dialog closes, the focus is back in the entry line whichever widget had it
        // before.
        EXPECT_EQ(host_.focusWidget(), entry_) << c.what;
    }
}

TEST_F(PreDefDialogTest, EnterAndDoubleClickConfirmEscapeChangesNothing) {
    WriteTexts(kTexts);
    entry_->setText(u"Hi"_s);
    entry_->setFocus();
    entry_->selectAll();
    // Escape cancels, leaving both the text and its full selection as they were.
    Execute([](TfrmPreDef& dialog) { QTest::keyClick(dialog.vlPreDef, Qt::Key_Escape); });
    EXPECT_EQ(entry_->text(), u"Hi"_s);
    EXPECT_EQ(entry_->selectedText(), u"Hi"_s);

    Execute([](TfrmPreDef& dialog) {
        // Down moves from row 0 to row 1 ("x"), and Return confirms it over the selected "Hi".
        QTest::keyClick(dialog.vlPreDef, Qt::Key_Down);
        QTest::keyClick(dialog.vlPreDef, Qt::Key_Return);
    });
    EXPECT_EQ(entry_->text(), u"a=b"_s);

    entry_->clear();
    Execute([](TfrmPreDef& dialog) {
        KeyValueGrid& grid = *dialog.vlPreDef;
        // Double-clicking the text column of row 2 confirms that row, so the empty entry gets
        // "first".
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {},
                           grid.visualRect(grid.model()->index(2, 1)).center());
    });
    EXPECT_EQ(entry_->text(), u"first"_s);
}

TEST_F(PreDefDialogTest, WithoutAFileOrKeyLinesTheGridShowsOneBlankRow) {
    TfrmPreDef& missing = Dialog();
    EXPECT_EQ(missing.cboType->count(), 0);
    EXPECT_EQ(missing.cboType->currentIndex(), -1);
    // With no categories, the grid still shows one row with an empty key and an empty text.
    EXPECT_EQ(RowTexts(*missing.vlPreDef, 0), QStringList({QString()}));
    EXPECT_EQ(RowTexts(*missing.vlPreDef, 1), QStringList({QString()}));

    // Confirming the blank row takes away the selection.
    entry_->setText(u"Hi there"_s);
    entry_->setFocus();
    entry_->setSelection(0, 3);
    // The blank row inserts nothing over the selected "Hi ", so only the selection is removed.
    Execute(ClickOK);
    EXPECT_EQ(entry_->text(), u"there"_s);

    WriteTexts(kTexts);
    // Resetting makes the next Dialog() build a new dialog that reads the rewritten file.
    dialog_.reset();
    TfrmPreDef& dialog = Dialog();
    dialog.cboType->setFocus();
    // End selects the last category, the empty one, which again shows a single blank row.
    QTest::keyClick(dialog.cboType, Qt::Key_End);
    EXPECT_EQ(dialog.cboType->currentText(), u"空"_s);
    EXPECT_EQ(RowTexts(*dialog.vlPreDef, 0), QStringList({QString()}));
}

TEST_F(PreDefDialogTest, KeepsItsChoiceAndReadsRowsOnlyWhenACategoryIsChosen) {
    WriteTexts(kTexts);
    entry_->setFocus();
    Execute([](TfrmPreDef& dialog) {
        // Down in the combo box selects the second category before Escape closes the dialog; the
        // next opening shows that category and its first row.
        QTest::keyClick(dialog.cboType, Qt::Key_Down);
        QTest::keyClick(dialog.vlPreDef, Qt::Key_Escape);
    });
    int category = -1;
    int row = -1;
    Execute([&](TfrmPreDef& dialog) {
        category = dialog.cboType->currentIndex();
        row = dialog.vlPreDef->SelectedRow();
        QTest::keyClick(dialog.vlPreDef, Qt::Key_Escape);
    });
    EXPECT_EQ(category, 1);
    EXPECT_EQ(row, 0);

    // Opening the dialog does not read the file; choosing a category does, and the list of
    // categories stays as it was read at creation.
    WriteTexts(u8"[新]\r\na=1\r\n[回答]\r\n好=改过的\r\n");
    QString shown;
    Execute([&](TfrmPreDef& dialog) {
        shown = dialog.vlPreDef->item(0, 1)->text();
        // Moving away and back chooses the second category again; that re-reads its rows from the
        // new file, found there by the same name.
        QTest::keyClick(dialog.cboType, Qt::Key_Up);
        QTest::keyClick(dialog.cboType, Qt::Key_Down);
        ClickOK(dialog);
    });
    EXPECT_EQ(shown, u"好的"_s);
    EXPECT_EQ(entry_->text(), u"改过的"_s);
    // The new file has two categories, yet the list still holds the three read when the dialog was
    // created.
    EXPECT_EQ(Dialog().cboType->count(), 3);
}

TEST(EmotePicker, CatalogueForTheSelectedAddress) {
    const EmoteCatalogue solo = EmoteCatalogue::Parse("/a=x");
    const EmoteCatalogue targeted = EmoteCatalogue::Parse("/a=y");
    const QByteArray local = "192.168.0.2";
    // The broadcast address and the local address both pick the solo catalogue; any other address,
    // including one sharing the local prefix, picks the targeted one.
    const std::pair<QByteArray, const EmoteCatalogue*> cases[] = {
        {BroadcastAddress.toByteArray(), &solo},
        {local, &solo},
        {"192.168.0.3", &targeted},
        {"192.168.0.20", &targeted},
    };
    for (const auto& [selected, expected] : cases) {
        // Comparing addresses checks that one of the passed catalogues is returned by reference.
        EXPECT_EQ(&CatalogueFor(selected, local, solo, targeted), expected) << selected.constData();
    }
}

class EmotePickerTest : public ::testing::Test {
  protected:
    // Opens the picker with the catalogue; while it is open, runs the action, which ends it.
    std::optional<QByteArray> Choose(const EmoteCatalogue& catalogue,
                                     const std::function<void(TfrmEmote&)>& action) {
        WhileOpen(picker_, [this, action] { action(picker_); });
        return picker_.Choose(catalogue);
    }

    const EmoteCatalogue solo_ = EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kSoloEmotes);
    const EmoteCatalogue targeted_ = EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kTargetedEmotes);
    // One picker is reused across Choose calls, which is what lets the tests check what each
    // opening resets.
    TfrmEmote picker_{SkinOn()};
};

TEST_F(EmotePickerTest, ListsTheCatalogueAsStoredAndEnterSendsTheFirstRow) {
    // The targeted catalogue has one row fewer because it lacks "/drink".
    const std::pair<const EmoteCatalogue*, int> cases[] = {{&solo_, 130}, {&targeted_, 129}};
    for (const auto& [catalogue, rows] : cases) {
        int shown = 0;
        int selected = -1;
        const auto key = Choose(*catalogue, [&](TfrmEmote& picker) {
            shown = picker.vlEmote->rowCount();
            selected = picker.vlEmote->SelectedRow();
            // The first row is selected on opening, so Return alone returns "/!!!".
            QTest::keyClick(picker.vlEmote, Qt::Key_Return);
        });
        EXPECT_EQ(shown, rows);
        EXPECT_EQ(selected, 0);
        EXPECT_EQ(key, QByteArray("/!!!"));
    }
    // The grid still holds the last catalogue listed, the targeted one, after the picker closed.
    const QStringList keys = RowTexts(*picker_.vlEmote, 0);
    const qsizetype nod = keys.indexOf(u"/nod"_s);
    ASSERT_GE(nod, 0);
    EXPECT_FALSE(keys.contains(u"/drink"_s));
    // The sentence column shows the decoded text with the target placeholder left in place.
    EXPECT_EQ(picker_.vlEmote->item(static_cast<int>(nod), 1)->text(), u"对着[$对象$]点了点头。"_s);
}

TEST_F(EmotePickerTest, DoubleClickSendsItsRowCancelSendsNothingAndEachOpeningStartsAtTheTop) {
    const auto clicked = Choose(solo_, [](TfrmEmote& picker) {
        KeyValueGrid& grid = *picker.vlEmote;
        // Row 3 holds the fourth solo key, "/:)".
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {},
                           grid.visualRect(grid.model()->index(3, 0)).center());
    });
    EXPECT_EQ(clicked, QByteArray("/:)"));

    const auto cancelled = Choose(solo_, [](TfrmEmote& picker) {
        QTest::keyClick(picker.vlEmote, Qt::Key_Down);
        QTest::keyClick(picker.vlEmote, Qt::Key_Escape);
    });
    EXPECT_FALSE(cancelled.has_value());

    // The previous opening had moved the selection down, yet OK now returns the first key, so each
    // opening starts at the top.
    const auto confirmed = Choose(solo_, ClickOK);
    EXPECT_EQ(confirmed, QByteArray("/!!!"));
}

}  // namespace
}  // namespace lanchat
