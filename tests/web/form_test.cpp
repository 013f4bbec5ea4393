#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "web/context.h"
#include "web/form.h"

namespace {

using web::Form;
using web::Posted;

/// The single input problem the call is refused with.
web::InputProblem refusal_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const web::ValidationError& error) {
        EXPECT_EQ(error.problems().size(), 1U);
        return error.problems().front();
    }
    ADD_FAILURE() << "no refusal";
    return {};
}

const Form FORM({{"nom", "  Kouassi "}, {"blank", "   "}, {"empty", ""}, {"number", " 42 "}, {"word", "douze"},
    {"nom", "second value"}, {"notes", "ligne 1\r\nligne 2\tfin"}, {"nul", std::string("a\0b\x01" "c\x7f", 6)},
    {"c1", "x\xC2\x85y\xC2\xA0z"}, {"yes", " On "}, {"no", "0"}, {"maybe", "peut-être"}});

} // namespace

TEST(Form, TellsAbsentBlankAndValue)
{
    EXPECT_EQ(FORM.state("absent"), Posted::Absent);
    EXPECT_EQ(FORM.state("empty"), Posted::Blank);
    EXPECT_EQ(FORM.state("blank"), Posted::Blank);
    EXPECT_EQ(FORM.state("nom"), Posted::Value);
}

TEST(Form, DropsEmptyValuesAndValuesThatDoNotParse)
{
    struct Case {
        std::string_view name;
        std::optional<std::string> text;
        std::optional<std::int64_t> integer;
        std::optional<bool> boolean;
    };
    const Case cases[] = {
        {"absent", std::nullopt, std::nullopt, std::nullopt},
        {"empty", std::nullopt, std::nullopt, std::nullopt},
        {"blank", std::nullopt, std::nullopt, std::nullopt},
        {"nom", "  Kouassi ", std::nullopt, std::nullopt},  // as typed: the first of two values, not trimmed
        {"number", " 42 ", 42, std::nullopt},
        {"word", "douze", std::nullopt, std::nullopt},
        {"yes", " On ", std::nullopt, true},
        {"no", "0", 0, false},
        {"maybe", "peut-être", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FORM.text(c.name), c.text);
        EXPECT_EQ(FORM.integer(c.name), c.integer);
        EXPECT_EQ(FORM.boolean(c.name), c.boolean);
        EXPECT_EQ(FORM.flag(c.name), c.boolean.value_or(false));
    }
}

TEST(Form, ReadsFiniteDecimalNumbersOnly)
{
    const Form form({{"dot", " 12.5 "}, {"comma", "12,5"}, {"negative", "-3"}, {"exponent", "1e3"},
        {"infinite", "inf"}, {"nan", "nan"}, {"blank", " "}, {"huge", "1e999"}});
    EXPECT_EQ(form.number("dot"), 12.5);
    EXPECT_EQ(form.number("negative"), -3.0);
    EXPECT_EQ(form.number("exponent"), 1000.0);
    for (const char* dropped : {"comma", "infinite", "nan", "blank", "huge", "absent"}) {
        SCOPED_TRACE(dropped);
        EXPECT_EQ(form.number(dropped), std::nullopt);
    }
}

TEST(Form, DeclaredTypedFieldsRefuseWhatDoesNotParse)
{
    const Form form({{"quantity", "3"}, {"blank", ""}, {"word", "trois"}, {"price", "12,5"}});
    EXPECT_EQ(form.integer("blank", web::Unparsable::Refused), std::nullopt);
    EXPECT_EQ(form.number("absent", web::Unparsable::Refused), std::nullopt);
    EXPECT_EQ(form.required_integer("quantity"), 3);

    const web::InputProblem integer = refusal_of([&] { form.integer("word", web::Unparsable::Refused); });
    EXPECT_EQ(integer.location, (std::vector<std::string>{"body", "word"}));
    EXPECT_EQ(integer.type, "type_error.integer");
    EXPECT_EQ(refusal_of([&] { form.number("price", web::Unparsable::Refused); }).type, "type_error.float");
    EXPECT_EQ(refusal_of([&] { form.required_integer("blank"); }).message, "field required");
    EXPECT_EQ(refusal_of([&] { form.required_integer("word"); }).type, "type_error.integer");
}

TEST(Form, DropsControlCharactersAndKeepsLineBreaksOnlyInLongTexts)
{
    EXPECT_EQ(FORM.text("nul"), "abc");
    EXPECT_EQ(FORM.text("c1"), "xy\xC2\xA0z");  // U+0085 goes, the no-break space U+00A0 stays
    EXPECT_EQ(FORM.text("notes"), "ligne 1ligne 2fin");
    EXPECT_EQ(FORM.long_text("notes"), "ligne 1\r\nligne 2fin");
    EXPECT_EQ(Form({{"only", std::string("\0\x1b", 2)}}).state("only"), Posted::Blank);
}

TEST(Form, RequiredFieldsAreRefusedBeforeAnythingIsDone)
{
    EXPECT_EQ(FORM.required("nom"), "  Kouassi ");
    EXPECT_EQ(FORM.required("blank", web::BlankField::Accepted), "   ");
    for (const std::string name : {"absent", "blank", "empty"}) {
        SCOPED_TRACE(name);
        const web::InputProblem problem = refusal_of([&] { FORM.required(name); });
        EXPECT_EQ(problem.location, (std::vector<std::string>{"body", name}));
        EXPECT_EQ(problem.message, "field required");
        EXPECT_EQ(problem.type, "value_error.missing");
    }
    EXPECT_EQ(refusal_of([] { FORM.required("absent", web::BlankField::Accepted); }).message, "field required");
}

TEST(Form, GivesBackWhatWasTypedToRefillAForm)
{
    const web::NameValues values = Form({{"nom", "Yao"}, {"prenom", " "}, {"notes", "a\nb"}, {"nom", "x"}}).values();
    EXPECT_EQ(values, (web::NameValues{{"nom", "Yao"}, {"notes", "a\nb"}}));
}

TEST(RequestContext, ReadsTheFormOfTheRequest)
{
    web::Request request;
    request.form = {{"username", "awa"}};
    const web::RequestContext ctx(std::move(request));
    EXPECT_EQ(ctx.form().required("username"), "awa");
    EXPECT_EQ(&ctx.form(), &ctx.form());
}

TEST(RequestContext, BoundsEverySearchText)
{
    std::string twenty_words;
    for (int i = 0; i < 20; ++i)
        twenty_words += "mot ";
    std::string accented_120;
    for (int i = 0; i < 120; ++i)
        accented_120 += "é";
    web::Request request;
    request.query = {{"words", twenty_words}, {"more_words", twenty_words + "encore"},
        {"characters", accented_120}, {"more_characters", accented_120 + "e"}};
    const web::RequestContext ctx(std::move(request));

    EXPECT_EQ(ctx.search_text("absent"), "");
    EXPECT_EQ(ctx.search_text("words"), twenty_words);
    EXPECT_EQ(ctx.search_text("characters"), accented_120);
    const web::InputProblem words = refusal_of([&] { ctx.search_text("more_words"); });
    EXPECT_EQ(words.location, (std::vector<std::string>{"query", "more_words"}));
    EXPECT_EQ(words.message, "ensure this value has at most 20 words");
    const web::InputProblem characters = refusal_of([&] { ctx.search_text("more_characters"); });
    EXPECT_EQ(characters.message, "ensure this value has at most 120 characters");
    EXPECT_EQ(characters.type, "value_error.any_str.max_length");
}
