/*
 * Checks the two built-in emote catalogues and the parser behind them. The solo catalogue must
 * hold exactly the listed keys in stored order with no placeholder. The targeted catalogue must
 * hold the same keys minus "/drink", each naming the target one to three times. Both resources
 * must be CRLF, valid code page 936 text with sentences of 10 to 134 bytes. Lookups fold only
 * ASCII case and need the exact key. Parsing splits lines at CR, LF or CRLF, keeps sentences byte
 * for byte, and lets the first row of a repeated key answer a lookup.
 */
#include <gtest/gtest.h>

#include "chat/Cp936Text.h"
#include "conversation/EmoteCatalogue.h"
#include "resources/BuiltinResource.h"

namespace lanchat {
namespace {

// The 130 solo keys in the order the resource stores them; the picker tests expect the same 130
// rows, and 129 once "/drink" is taken out.
const std::vector<QByteArray> kSoloKeys = {
    "/!!!",      "/18mo",     "/:(",        "/:)",      "/:)..",     "/:D",        "/:P",
    "/?",        "/abs",      "/addoil",    "/admire",  "/agree",    "/ah",        "/ai",
    "/an",       "/angry",    "/anniv",     "/applaud", "/baby",     "/bestemote", "/bf",
    "/bi",       "/bite",     "/blush",     "/bored",   "/boshi",    "/bow",       "/brag",
    "/brother",  "/buddhi",   "/bye",       "/byebye",  "/callname", "/can",       "/careful",
    "/caxie",    "/che",      "/chi",       "/clap",    "/club",     "/comfort",   "/colorlook",
    "/cook",     "/cool",     "/countscar", "/courage", "/crazy",    "/cry",       "/cu",
    "/cuo",      "/cut",      "/dance",     "/di",      "/die",      "/disapp",    "/doubt",
    "/drink",    "/drug",     "/drunk",     "/dunno",   "/envy",     "/escape",    "/faint",
    "/fang",     "/fear",     "/find",      "/fly",     "/fool",     "/fuck",      "/forgive",
    "/gf",       "/gfscar",   "/gongxi",    "/goodbye", "/goodkid",  "/grpfight",  "/gua",
    "/gui",      "/gun",      "/haha",      "/hammer",  "/hand",     "/hao",       "/happy",
    "/hate",     "/hehe",     "/heihei",    "/helpme",  "/heng",     "/hero",      "/hi",
    "/hmm",      "/hog",      "/hua",       "/hug",     "/humble",   "/idiot",     "/innocent",
    "/interest", "/jia",      "/jump",      "/kan",     "/kick",     "/kiss",      "/knife",
    "/kok",      "/konglong", "/kuang",     "/kuqi",    "/la",       "/lag",       "/laugh",
    "/lazy",     "/liao",     "/lick",      "/link",    "/liumang",  "/lov",       "/love",
    "/lovelook", "/ma",       "/makeup",    "/mapi",    "/meeting",  "/mo",        "/money",
    "/monkey",   "/nocloth",  "/nod",       "/nomatch"};

// Sentences are CP936 bytes, so the placeholder is encoded the same way before it is searched for.
const QByteArray kPlaceholder = Cp936FromUtf8(u8"[$对象$]");

// Keys come back as written and in row order, so "/:D" stays upper case and duplicates would show
// up.
std::vector<QByteArray> Keys(const EmoteCatalogue& catalogue) {
    std::vector<QByteArray> keys;
    for (const EmoteRow& row : catalogue.Rows()) {
        keys.push_back(row.Key);
    }
    return keys;
}

TEST(BuiltinEmotes, SoloCatalogueHasItsKeysInOrderAndNoPlaceholder) {
    const EmoteCatalogue solo = EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kSoloEmotes);
    EXPECT_EQ(Keys(solo), kSoloKeys);
    for (const EmoteRow& row : solo.Rows()) {
        EXPECT_FALSE(row.Sentence.contains(kPlaceholder)) << row.Key.constData();
    }
}

TEST(BuiltinEmotes, TargetedCatalogueHasTheSameKeysWithoutDrinkAndNamesTheTarget) {
    const EmoteCatalogue targeted = EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kTargetedEmotes);
    std::vector<QByteArray> expected = kSoloKeys;
    std::erase(expected, QByteArray("/drink"));
    EXPECT_EQ(Keys(targeted), expected);
    for (const EmoteRow& row : targeted.Rows()) {
        // QByteArray::count counts non-overlapping occurrences, so a sentence such as "/admire"
        // that names the target twice gives 2.
        const qsizetype named = row.Sentence.count(kPlaceholder);
        EXPECT_TRUE(named >= 1 && named <= 3)
            << row.Key.constData() << " names the target " << named;
    }
}

TEST(BuiltinEmotes, FilesAreCrLfCodePage936WithSentencesOf10To134Bytes) {
    for (const QStringView name : {EmoteCatalogue::kSoloEmotes, EmoteCatalogue::kTargetedEmotes}) {
        const QByteArray text = BuiltinResource(name).value_or(QByteArray());
        // An absent resource becomes an empty array through value_or and fails here, before the
        // counts below could pass on nothing.
        ASSERT_TRUE(text.endsWith("\r\n"));
        // Together with the next line, every LF and every CR must belong to a CRLF pair, so there
        // are no lone line ends.
        EXPECT_EQ(text.count('\n'), text.count("\r\n"));
        EXPECT_EQ(text.count('\r'), text.count("\r\n"));
        EXPECT_FALSE(text.contains("\r\n\r\n"));
        // Decoding yields the replacement character for any byte sequence that is not valid CP936.
        EXPECT_FALSE(DecodeCp936(text).contains(QChar::ReplacementCharacter));
        const EmoteCatalogue catalogue = EmoteCatalogue::Parse(text);
        for (const EmoteRow& row : catalogue.Rows()) {
            // Sizes are in bytes of the encoded sentence, not characters.
            EXPECT_GE(row.Sentence.size(), 10) << row.Key.constData();
            EXPECT_LE(row.Sentence.size(), 134) << row.Key.constData();
        }
    }
}

TEST(BuiltinEmotes, QuotedRowsAreExact) {
    // The resource names are given here in other letter cases and still load the solo and targeted
    // rows.
    const EmoteCatalogue solo = EmoteCatalogue::LoadBuiltin(u"EMOTES1");
    const EmoteCatalogue targeted = EmoteCatalogue::LoadBuiltin(u"Emotes2");
    EXPECT_EQ(solo.Find("/nod"), Cp936FromUtf8(u8"点了点头。"));
    EXPECT_EQ(targeted.Find("/nod"), Cp936FromUtf8(u8"对着[$对象$]点了点头。"));
    EXPECT_EQ(solo.Find("/:)"), Cp936FromUtf8(u8"的脸上露出愉快的表情。"));
    EXPECT_EQ(targeted.Find("/:)"), Cp936FromUtf8(u8"对着[$对象$]笑了笑。"));
    EXPECT_EQ(solo.Find("/ah"), Cp936FromUtf8(u8"惊讶地「啊！」了一声。"));
    EXPECT_EQ(targeted.Find("/admire"),
              Cp936FromUtf8(u8"双手抱拳，讨好地对[$对象$]说道：“小的对[$对象$]的景仰之情，"
                            u8"有如滔滔江水连绵不绝。”"));
}

TEST(BuiltinEmotes, LookupIgnoresCaseButNotExtraText) {
    const EmoteCatalogue solo = EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kSoloEmotes);
    const EmoteCatalogue targeted = EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kTargetedEmotes);
    EXPECT_EQ(solo.Find("/:d"), solo.Find("/:D"));
    EXPECT_EQ(solo.Find("/:p"), solo.Find("/:P"));
    // Only the key's letters are folded, so "/NOD" matches while the surrounding tests show spaces
    // and the slash are not ignored.
    EXPECT_TRUE(solo.Find("/NOD").has_value());
    EXPECT_FALSE(solo.Find("/nod ").has_value());
    EXPECT_FALSE(solo.Find(" /nod").has_value());
    EXPECT_FALSE(solo.Find("nod").has_value());
    EXPECT_FALSE(solo.Find("").has_value());
    EXPECT_TRUE(solo.Find("/drink").has_value());
    EXPECT_FALSE(targeted.Find("/drink").has_value());
}

TEST(EmoteCatalogueParse, SplitsAtAnyLineEndAndKeepsSentencesByteForByte) {
    // Trace: "/a" gets "one " with its trailing space, "/B" splits at the first '=' giving
    // "two=2", "/c" has an empty sentence, a second "/a" is kept as row 3, "no row here" has no
    // '=' and is dropped, and "/d" needs no final line end; that makes five rows.
    const EmoteCatalogue catalogue =
        EmoteCatalogue::Parse("/a=one \r\n/B=two=2\n/c=\r/a=dup\r\nno row here\r\n/d=last");
    ASSERT_EQ(catalogue.Rows().size(), 5u);
    // Find returns the first "/a" row, while the duplicate stays visible in Rows().
    EXPECT_EQ(catalogue.Find("/a"), "one ");
    EXPECT_EQ(catalogue.Find("/b"), "two=2");
    EXPECT_EQ(catalogue.Find("/c"), "");
    EXPECT_EQ(catalogue.Find("/d"), "last");
    EXPECT_EQ(catalogue.Rows()[3].Sentence, "dup");
}

TEST(EmoteCatalogueParse, CaseFoldingTouchesOnlyAsciiLetters) {
    // 0xC1 and 0xE1 differ only by what Latin-1 would call case.
    const EmoteCatalogue catalogue = EmoteCatalogue::Parse("/\xC1=upper\r\n");
    EXPECT_FALSE(catalogue.Find("/\xE1").has_value());
    EXPECT_TRUE(catalogue.Find("/\xC1").has_value());
}

TEST(EmoteCatalogue, MissingResourceGivesAnEmptyCatalogue) {
    // An unknown resource name gives an empty catalogue rather than an error.
    EXPECT_TRUE(EmoteCatalogue::LoadBuiltin(u"emotes9").Rows().empty());
}

}  // namespace
}  // namespace lanchat
