// Reading a document: parse, counts, types, texts, copies and the life cycle.
#include "json/json_document.h"

#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

namespace qw {
namespace {

// Several tests compare to_json with this text byte for byte, so writing must keep member order
// and add no spaces.
constexpr const char* kWordsAnswer = R"({"log_id":1,"words_result":[{"words":"a"},{"words":"b"}]})";

// A default document already holds a value, an empty object, unlike a destroyed one, whose reads
// all fail.
TEST(JsonDocument, StartsAsAnEmptyObjectNamedDa) {
  JsonDocument document;
  EXPECT_EQ(document.name(), "da");
  EXPECT_EQ(document.to_json(), "{}");
  EXPECT_EQ(document.get_type(), kJsonTypeObject);
  EXPECT_EQ(document.get_count(), 0);
}

TEST(JsonDocument, ReadsTheWordsResultAnswer) {
  JsonDocument document;
  ASSERT_TRUE(document.parse(kWordsAnswer));

  struct CountCase { const char* path; int count; };
  // Count rules traced here: the root object counts its 2 members and a number counts 1. An absent
  // member or an index past the end gives -2, and a step beyond something absent gives 0, since
  // that path cannot be evaluated at all.
  for (const auto& c : {CountCase{"words_result", 2}, CountCase{"log_id", 1}, CountCase{"", 2},
                        CountCase{"words_result[0]", 1}, CountCase{"words_result[1].words", 1},
                        CountCase{"words_result[2]", -2}, CountCase{"error_code", -2},
                        CountCase{"[0]", -2},  // the object has no member "0"
                        CountCase{"error_code.x", 0}, CountCase{"words_result[5].words", 0}}) {
    EXPECT_EQ(document.get_count(c.path), c.count) << c.path;
  }

  struct TypeCase { const char* path; int type; };
  // An absent member reads as null, but a step past it, or a path starting with a bracket, reads
  // as kJsonTypeOther.
  for (const auto& c : {TypeCase{"words_result", kJsonTypeArray}, TypeCase{"words_result[0]", kJsonTypeObject},
                        TypeCase{"log_id", kJsonTypeNumber}, TypeCase{"words_result[0].words", kJsonTypeString},
                        TypeCase{"", kJsonTypeObject}, TypeCase{"error_msg", kJsonTypeNull},
                        TypeCase{"error_msg.x", kJsonTypeOther}, TypeCase{"[0]", kJsonTypeOther}}) {
    EXPECT_EQ(document.get_type(c.path), c.type) << c.path;
  }

  struct TextCase { const char* path; bool as_json; const char* text; };
  // With as_json false, strings and numbers come out plain, but an object still comes out as JSON
  // text. Null gives an empty string either way.
  for (const auto& c : {TextCase{"words_result[1].words", false, "b"}, TextCase{"log_id", false, "1"},
                        TextCase{"words_result[0].words", true, "\"a\""},
                        TextCase{"words_result", true, R"([{"words":"a"},{"words":"b"}])"},
                        TextCase{"words_result[0]", false, R"({"words":"a"})"},
                        TextCase{"", true, kWordsAnswer}, TextCase{"error_msg", false, ""},
                        TextCase{"error_msg", true, ""}, TextCase{"error_msg.x", true, ""}}) {
    EXPECT_EQ(document.get_text(c.path, c.as_json), c.text) << c.path;
  }
  // Reading with any path leaves the document unchanged, so it writes back exactly what was
  // parsed.
  EXPECT_EQ(document.to_json(), kWordsAnswer);
}

// A failed parse leaves null: reading a member of it cannot be evaluated at all (0, not the -2 of
// an absent member, and never the 1 of a present one).
TEST(JsonDocument, FailedParseLeavesNull) {
  // Rejected inputs include a bare null, unquoted or single-quoted keys, trailing commas, text
  // after the value, script-only words and an unclosed string.
  for (const char* text : {"", "null", " null ", "{\"log_id\":", "{log_id:1}", "{'a':1}", "[1,]", "{} x",
                           "NaN", "undefined", "function(){}", "1 2", "\"unterminated"}) {
    JsonDocument document;
    EXPECT_FALSE(document.parse(text)) << text;
    EXPECT_EQ(document.get_count("log_id"), 0) << text;
    EXPECT_EQ(document.get_count("words_result"), 0) << text;
    EXPECT_EQ(document.get_text("error_msg"), "") << text;
    // The root is null after a failed parse, so counting it gives -2, while counting a member of
    // it gives 0.
    EXPECT_EQ(document.get_count(), -2) << text;
    EXPECT_EQ(document.get_type(), kJsonTypeNull) << text;
    EXPECT_EQ(document.get_type("log_id"), kJsonTypeOther) << text;
    EXPECT_EQ(document.to_json(), "null") << text;
  }
}

TEST(JsonDocument, ParseAcceptsAnyJsonValueButNull) {
  struct Case { const char* text; int type; int count; const char* plain; };
  // true counts 1 but has type Other, and " [ ] " is written back as "[]" without its spaces.
  for (const auto& c : {Case{"5", kJsonTypeNumber, 1, "5"}, Case{"\"x y\"", kJsonTypeString, 1, "x y"},
                        Case{"true", kJsonTypeOther, 1, "true"}, Case{" [ ] ", kJsonTypeArray, 0, "[]"},
                        Case{"{\"a\":null}", kJsonTypeObject, 1, "{\"a\":null}"}}) {
    JsonDocument document;
    EXPECT_TRUE(document.parse(c.text)) << c.text;
    EXPECT_EQ(document.get_type(), c.type) << c.text;
    EXPECT_EQ(document.get_count(), c.count) << c.text;
    EXPECT_EQ(document.get_text(""), c.plain) << c.text;
  }
}

// A number too large for a double does not cost the whole answer: it reads as infinity, as a
// script's reading of it does, and is written back as null, as JSON.stringify writes Infinity.
TEST(JsonDocument, NumbersBeyondADoubleReadAsInfinity) {
  JsonDocument document;
  // 1e400 and -1e309 overflow to plus and minus infinity, while 1E+000308 is 1e308, which fits and
  // is written back as 1e+308.
  ASSERT_TRUE(document.parse(R"({"log_id":1e400,"s":"1e999 \" -1e999","n":[-1e309,1E+000308,2.5],)"
                             R"("words_result":[{"words":"a"}]})"));
  EXPECT_EQ(document.get_count("words_result"), 1);
  EXPECT_EQ(document.get_text("words_result[0].words"), "a");
  EXPECT_EQ(document.get_count("log_id"), 1);
  EXPECT_EQ(document.get_type("log_id"), kJsonTypeNumber);
  EXPECT_EQ(document.get_number("log_id"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(document.get_number("n[0]"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(document.get_text("s"), "1e999 \" -1e999");  // strings are left alone
  EXPECT_EQ(document.to_json(),
            R"({"log_id":null,"s":"1e999 \" -1e999","n":[null,1e+308,2.5],"words_result":[{"words":"a"}]})");
  // The overflow leniency applies only to number values; a trailing comma or a malformed number
  // still fails the whole parse.
  EXPECT_FALSE(document.parse(R"({"a":1e400,})"));  // still exactly JSON
  EXPECT_FALSE(document.parse("[1e400e5]"));
}

// Half a surrogate pair in a \u escape costs one character, not the whole answer: it reads as the
// replacement character (which GBK writes "?"); whole pairs and escaped backslashes stay as they are.
TEST(JsonDocument, LoneSurrogatesReadAsTheReplacementCharacter) {
  struct Case { std::string json, text; };
  const Case cases[] = {
      {R"({"w":"a\ud800b"})", "a?b"},
      {R"({"w":"\udc00"})", "?"},
      {R"({"w":"\ud800\u0041"})", "?A"},
      {R"({"w":"\ud800\ud800\udc00"})", "???"},  // a lone half, then a whole pair
      {R"({"w":"\\ud800","x":"\ud83d\ude00"})", "\\ud800"},
  };
  for (const auto& c : cases) {
    JsonDocument document;
    ASSERT_TRUE(document.parse(c.json)) << c.json;
    EXPECT_EQ(document.get_text("w"), c.text) << c.json;
  }
  JsonDocument document;
  EXPECT_FALSE(document.parse(R"({"w":"\ud800)"));  // still exactly JSON
  EXPECT_FALSE(document.parse(R"({"w":"\ud8"})"));
}

// An answer of a few megabytes is read in one pass. Searching an object's earlier members for every
// new one would make this take minutes; the members must still come out in order, repeats merged.
TEST(JsonDocument, ReadsAnObjectOfTwoHundredThousandMembers) {
  constexpr int kMemberCount = 200'000;
  const auto member = [](int i, const std::string& value) { return "\"w" + std::to_string(i) + "\":" + value; };
  std::string answer = "{", expected = "{";
  for (int i = 0; i < kMemberCount; ++i) {
    const std::string separator = i > 0 ? "," : "";
    answer += separator + member(i, std::to_string(i));
    // For example, w0 expects "first" and w100000 expects "again": the value of the later repeat,
    // kept at the member's first position.
    const std::string merged = i == 0 ? "\"first\"" : i == 100'000 ? "\"again\"" : std::to_string(i);
    expected += separator + member(i, merged);
  }
  // The repeats come after all 200,000 members, so merging must find w0 and w100000 among them
  // without a linear search for each new name.
  answer += "," + member(100'000, "\"again\"") + "," + member(0, "\"first\"") + "}";
  expected += "}";

  JsonDocument document;
  ASSERT_TRUE(document.parse(answer));
  EXPECT_EQ(document.get_count(), kMemberCount);
  struct Case { const char* path; const char* text; };
  for (const auto& c : {Case{"w0", "first"}, Case{"w1", "1"}, Case{"w100000", "again"}, Case{"w150000", "150000"},
                        Case{"w199999", "199999"}, Case{"w200000", ""}}) {
    EXPECT_EQ(document.get_text(c.path), c.text) << c.path;
  }
  std::vector<std::string> names;
  // get_member_names returns the count and fills names in first-seen order, so the repeats add no
  // entries.
  ASSERT_EQ(document.get_member_names(names), kMemberCount);
  EXPECT_EQ(names.front(), "w0");
  EXPECT_EQ(names[100'000], "w100000");
  EXPECT_EQ(names.back(), "w199999");
  EXPECT_EQ(document.to_json(), expected);
}

TEST(JsonDocument, CountsFollowTheMemberCountRule) {
  JsonDocument document;
  ASSERT_TRUE(document.parse(R"({"short":"x","long":"a rather long string of text","empty_text":"",)"
                             R"("empty_list":[],"empty_object":{},"list":[1,2,3],"object":{"a":1,"b":2},)"
                             R"("number":0,"flag":false,"nothing":null})"));
  struct Case { const char* path; int count; };
  // A string, even an empty one, counts 1, and an empty list or object counts 0. Null and absent
  // members count -2, a step past either counts 0, and a step past a string member gives -2, as do
  // indexes 3 and -1 of a three-element list.
  for (const auto& c : {Case{"short", 1}, Case{"long", 1}, Case{"empty_text", 1}, Case{"empty_list", 0},
                        Case{"empty_object", 0}, Case{"list", 3}, Case{"object", 2}, Case{"number", 1},
                        Case{"flag", 1}, Case{"nothing", -2}, Case{"absent", -2}, Case{"nothing.x", 0},
                        Case{"absent.x", 0}, Case{"short.x", -2}, Case{"list[3]", -2}, Case{"list[-1]", -2}}) {
    EXPECT_EQ(document.get_count(c.path), c.count) << c.path;
  }
}

TEST(JsonDocument, PlainTextOfNumbersUsesThirteenDigits) {
  JsonDocument document;
  ASSERT_TRUE(document.parse(R"({"a":110,"b":1.5,"c":0.00001,"d":1234567890123456,"e":-0.25,)"
                             R"("f":1e300,"g":0.1,"h":123456789012.5,"n":null,"t":true,"s":"110"})"));
  struct Case { const char* path; const char* text; };
  // 1234567890123456 has 16 significant digits, so the plain text rounds to 13 with an exponent.
  // 123456789012.5 has exactly 13, so it stays fixed. 0.00001 is expected with a three-digit
  // exponent, "1e-005".
  for (const auto& c : {Case{"a", "110"}, Case{"b", "1.5"}, Case{"c", "1e-005"}, Case{"d", "1.234567890123e+015"},
                        Case{"e", "-0.25"}, Case{"f", "1e+300"}, Case{"g", "0.1"}, Case{"h", "123456789012.5"},
                        Case{"n", ""}, Case{"missing", ""}, Case{"t", "true"}, Case{"s", "110"}}) {
    EXPECT_EQ(document.get_text(c.path), c.text) << c.path;
  }
  // JSON keeps a script's number layout, not the thirteen-digit one.
  EXPECT_EQ(document.get_text("c", true), "0.00001");
  EXPECT_EQ(document.get_text("d", true), "1234567890123456");
}

TEST(JsonDocument, ArrayValueIsIndexedByBracketPaths) {
  JsonDocument document;
  ASSERT_TRUE(document.parse(R"([{"words":"x"},7,"s"])"));
  EXPECT_EQ(document.get_text("[0].words"), "x");
  EXPECT_EQ(document.get_text("[1]"), "7");
  EXPECT_EQ(document.get_text("[2]"), "s");
  EXPECT_EQ(document.get_text("[0]", true), R"({"words":"x"})");
  // get_count("[0]") works on an array root and gives 1, the element object's single member.
  EXPECT_EQ(document.get_count("[0]"), 1);
  EXPECT_EQ(document.get_count(""), 3);
  // Operations joining with "." cannot take a path that starts with a bracket.
  EXPECT_EQ(document.get_type("[0]"), kJsonTypeOther);
  EXPECT_EQ(document.get_type(), kJsonTypeArray);
  // get_element_text takes an index, then a path to the array ("" for the root) and as_json; index
  // 3 is past the end and gives "".
  EXPECT_EQ(document.get_element_text(2), "s");
  EXPECT_EQ(document.get_element_text(0, "", true), R"({"words":"x"})");
  EXPECT_EQ(document.get_element_text(3), "");
}

TEST(JsonDocument, PathsOfTheWrongShapeFail) {
  JsonDocument document;
  ASSERT_TRUE(document.parse(R"({"a":{"b":[10,20]}})"));
  // A malformed path fails every read alike: count 0, type Other, empty text and no member. Bad
  // paths include empty steps, non-name steps such as "1" or "a-b", and unbalanced or non-numeric
  // brackets.
  for (const char* path : {"a..b", "a.", ".a", "a[x]", "a[]", "a b", "a.b[0", "a.b[1]]", "a.b.[0]", "a-b",
                           "a.1", "a;b"}) {
    EXPECT_EQ(document.get_count(path), 0) << path;
    EXPECT_EQ(document.get_type(path), kJsonTypeOther) << path;
    EXPECT_EQ(document.get_text(path), "") << path;
    EXPECT_FALSE(document.has_member(path)) << path;
  }
  // White space between the steps is allowed, as in a script.
  EXPECT_EQ(document.get_text(" a . b [ 1 ] "), "20");
}

TEST(JsonDocument, KeysAreJoinedWithADot) {
  JsonDocument document;
  ASSERT_TRUE(document.parse(R"({"n":42,"s":"7.5","t":true,"w":"x7","o":{"k":[1,{"z":-3}]}})"));
  struct Case { const char* key; double number; const char* json; };
  // get_number converts the string "7.5" to 7.5 and true to 1, but gives 0 for "x7", for an object
  // and for a missing, empty or bracket-first key, for which get_member_json gives "".
  for (const auto& c : {Case{"n", 42, "42"}, Case{"s", 7.5, "\"7.5\""}, Case{"t", 1, "true"}, Case{"w", 0, "\"x7\""},
                        Case{"o.k[1].z", -3, "-3"}, Case{"o", 0, R"({"k":[1,{"z":-3}]})"}, Case{"missing", 0, ""},
                        Case{"", 0, ""}, Case{"[0]", 0, ""}}) {
    EXPECT_EQ(document.get_number(c.key), c.number) << c.key;
    EXPECT_EQ(document.get_member_json(c.key), c.json) << c.key;
  }
}

TEST(JsonDocument, ChineseTextRoundTripsAsGbk) {
  const std::string answer = "{\"words_result\":[{\"words\":\"青梧 识别\"}],\"键\":\"值\"}";
  JsonDocument document;
  ASSERT_TRUE(document.parse(answer));
  EXPECT_EQ(document.get_text("words_result[0].words"), "青梧 识别");
  EXPECT_EQ(document.get_text("键"), "值");
  // Non-ASCII member names and values are written back byte for byte.
  EXPECT_EQ(document.to_json(), answer);
  EXPECT_EQ(document.get_text("words_result", true), "[{\"words\":\"青梧 识别\"}]");
}

// get_document and get_element_document hand back deep copies that outlive the source.
TEST(JsonDocument, GetDocumentOutlivesItsSource) {
  auto source = std::make_unique<JsonDocument>();
  ASSERT_TRUE(source->parse(kWordsAnswer));
  JsonDocument part = source->get_document("words_result[1]");
  JsonDocument list = source->get_document("words_result");
  JsonDocument element = source->get_element_document(0, "words_result");

  // The source is reparsed and changed before its parts are read, so a part that still pointed
  // into the source's value would show the change.
  ASSERT_TRUE(source->parse(R"({"other":true})"));
  source->set_member("words_result", "gone");
  EXPECT_EQ(part.get_text("words"), "b");
  source->destroy();
  source.reset();
  EXPECT_EQ(part.to_json(), R"({"words":"b"})");
  EXPECT_EQ(list.get_text("[0].words"), "a");
  EXPECT_EQ(element.get_text("words"), "a");

  // The copies are deep: changing one leaves the others alone.
  list.set_element(0, "changed");
  EXPECT_EQ(element.get_text("words"), "a");
}

// Null, absent and malformed paths all give a live document holding null: it writes "null" and
// counts -2, unlike a destroyed one.
TEST(JsonDocument, GetDocumentOfNothingHoldsNull) {
  JsonDocument source;
  ASSERT_TRUE(source.parse(R"({"a":null,"b":"text"})"));
  for (const char* path : {"a", "missing", "missing.x", "[0]"}) {
    JsonDocument part = source.get_document(path);
    EXPECT_EQ(part.to_json(), "null") << path;
    EXPECT_EQ(part.get_count(), -2) << path;
  }
  EXPECT_EQ(source.get_document("b").get_text(""), "text");
  // Element 0 of a string is not an element, so the result holds null.
  EXPECT_EQ(source.get_element_document(0, "b").to_json(), "null");
}

// copy() shares one value between two documents, so a change through either is seen through both,
// until one of them parses.
TEST(JsonDocument, CopySharesTheValueUntilEitherParses) {
  JsonDocument source;
  ASSERT_TRUE(source.parse(R"({"a":1})"));
  JsonDocument copy = source.copy();
  EXPECT_EQ(copy.name(), "da");
  source.set_member("b", "x");
  EXPECT_EQ(copy.get_text("b"), "x");
  // reset on the copy replaces the shared value, so the source also reads as an empty array.
  copy.reset(kJsonTypeArray);
  EXPECT_EQ(source.to_json(), "[]");

  ASSERT_TRUE(copy.parse(R"({"c":2})"));
  // After the copy's parse, the two hold different values, so this change reaches the source only.
  source.set_value("alone");
  EXPECT_EQ(copy.to_json(), R"({"c":2})");
  EXPECT_EQ(source.to_json(), "\"alone\"");

  // A failed parse moves to a fresh value just the same.
  JsonDocument second = source.copy();
  // A failed parse leaves the source holding a new null value, so the copy taken just before it
  // keeps "alone".
  EXPECT_FALSE(source.parse("not json"));
  EXPECT_EQ(second.get_text(""), "alone");
  EXPECT_EQ(source.to_json(), "null");
}

TEST(JsonDocument, DestroyedDocumentFailsUntilInitialised) {
  JsonDocument document;
  ASSERT_TRUE(document.parse(kWordsAnswer));
  JsonDocument copy = document.copy();
  document.destroy();
  // Destroying a document releases only its own hold on a shared value.
  EXPECT_EQ(copy.get_count("words_result"), 2);  // the copy still holds the value

  // A destroyed document has an empty name, fails parse, reads as 0, "" or Other, and ignores
  // writes until initialise is called.
  EXPECT_EQ(document.name(), "");
  EXPECT_FALSE(document.parse(kWordsAnswer));
  EXPECT_EQ(document.get_count(), 0);
  EXPECT_EQ(document.get_type(), kJsonTypeOther);
  EXPECT_EQ(document.get_text("log_id"), "");
  EXPECT_EQ(document.to_json(), "");
  EXPECT_EQ(document.get_number("log_id"), 0);
  EXPECT_FALSE(document.has_member("log_id"));
  document.set_member("a", "b");
  document.reset(kJsonTypeArray);
  EXPECT_EQ(document.to_json(), "");
  std::vector<std::string> names{"stale"};
  // On a destroyed document get_member_names clears the vector and returns 0, so stale names are
  // not left behind.
  EXPECT_EQ(document.get_member_names(names), 0);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(document.copy().to_json(), "");
  // get_document on a destroyed source still returns a live document holding null, unlike copy,
  // which returns a destroyed one.
  EXPECT_EQ(document.get_document("").to_json(), "null");

  // initialise brings back the default state: an empty object that parse accepts again.
  document.initialise();
  EXPECT_EQ(document.to_json(), "{}");
  EXPECT_TRUE(document.parse(kWordsAnswer));
}

// A move hands the value to the target and leaves the source in the destroyed state, whose to_json
// is empty.
TEST(JsonDocument, MovedFromDocumentIsDestroyed) {
  JsonDocument source;
  source.set_member("a", "1");
  JsonDocument target = std::move(source);
  EXPECT_EQ(target.get_text("a"), "1");
  EXPECT_EQ(source.to_json(), "");  // NOLINT(bugprone-use-after-move): a defined, empty state
}

}  // namespace
}  // namespace qw
