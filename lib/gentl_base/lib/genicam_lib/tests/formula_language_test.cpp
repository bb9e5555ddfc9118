// The formula compiler: tokens, the programs it emits, name binding, and the
// texts it refuses with their messages.

#include <string>

#include "formula_test_support.h"
#include "genicam_parser/math_parser/formula_functions.h"
#include "genicam_parser/math_parser/formula_tokenizer.h"

using formula_test::log_recorder;
using formula_test::names;
using formula_test::parse_error;
using math_parser::compile_formula;
using math_parser::instruction_kind;
using math_parser::tValue;
using math_parser::token_kind;
namespace fn = math_parser::functions;

namespace {

// Feeds one text through the tokenizer piece by piece and compares both kind and spelling. The
// text has few blanks on purpose of the cases: the longest operator has to win, so "**" is one
// power token and "<>" is one not_equal, and "1abc" falls apart into the number 1 and the
// identifier abc.
TEST(Tokenizer, SplitsOperatorsNumbersAndNames)
{
    struct expect_token {
        token_kind kind;
        std::string_view text;
    };
    const std::string_view text = " X.Min<=0x1F**abs ( A_b.c<>1abc>>~?:,%)";
    // No entry stands for the opening parenthesis. A name followed by "(" becomes a function_name
    // token whose text is just the name, and the rest handed back already starts behind the
    // parenthesis, even with the blank in "abs (". The closing one is a token of its own.
    const std::vector<expect_token> want{
        {token_kind::identifier, "X.Min"}, {token_kind::less_equal, "<="},  {token_kind::number, "0x1F"},
        {token_kind::power, "**"},         {token_kind::function_name, "abs"}, {token_kind::identifier, "A_b.c"},
        {token_kind::not_equal, "<>"},     {token_kind::number, "1"},        {token_kind::identifier, "abc"},
        {token_kind::shift_right, ">>"},   {token_kind::bit_not, "~"},       {token_kind::question, "?"},
        {token_kind::colon, ":"},          {token_kind::comma, ","},         {token_kind::modulo, "%"},
        {token_kind::close_paren, ")"},
    };
    // The tokenizer keeps no position. A token carries the text that follows it, and passing that
    // back in is what moves the scan forward.
    std::string_view rest = text;
    for (const auto& w : want) {
        const auto t = math_parser::next_token(rest);
        EXPECT_EQ(t.kind, w.kind) << "at '" << rest << "'";
        EXPECT_EQ(t.text, w.text) << "at '" << rest << "'";
        rest = t.rest;
    }
    // Reaching the end and meeting an unreadable character are told apart by is_end_of_text and
    // is_invalid. The kind alone is not enough, since "!" also yields kind end further down.
    EXPECT_TRUE(math_parser::next_token(rest).is_end_of_text());
    EXPECT_EQ(math_parser::next_token("0x1F").number, tValue(31));
    EXPECT_EQ(math_parser::next_token("2.5").number, tValue(2.5));
    EXPECT_TRUE(math_parser::next_token("$").is_invalid());
    EXPECT_TRUE(math_parser::next_token("0xg").is_invalid()) << "0x with no hex digit";
    // This is 2 to the power of 64, one more than an unsigned 64-bit integer can hold. The
    // overflow makes the token invalid instead of wrapping to 0 or turning into a double.
    EXPECT_TRUE(math_parser::next_token("18446744073709551616").is_invalid());
    // A number has to start with a digit. With a leading point the text is read as a name, so
    // compiling ".5" later fails as an unknown variable and not as a bad number.
    EXPECT_EQ(math_parser::next_token(".5").kind, token_kind::identifier);
    EXPECT_EQ(math_parser::next_token("!").kind, token_kind::end) << "there is no !";
}

// Operands come before their operator, and the tighter operator comes first: 1 + 2 * 3.5 becomes
// 1, 2, 3.5, multiply, add. Evaluation can then run straight through the program with a stack of
// values.
TEST(Compiler, EmitsPostfixOrder)
{
    // The temporary names object lives until the end of the full expression, which covers the
    // whole compile call, so the lookup taken from it stays usable for as long as the compiler
    // asks.
    auto p = compile_formula("1 + 2 * 3.5", names{}.lookup());
    ASSERT_TRUE(p);
    // The size has to be asserted before the elements are read, because the lines below index the
    // program directly.
    ASSERT_EQ(p->size(), 5u);
    EXPECT_EQ((*p)[0].kind, instruction_kind::int_constant);
    EXPECT_EQ((*p)[0].payload.int_value, 1);
    EXPECT_EQ((*p)[1].payload.int_value, 2);
    EXPECT_EQ((*p)[2].kind, instruction_kind::double_constant);
    EXPECT_EQ((*p)[2].payload.double_value, 3.5);
    EXPECT_EQ((*p)[3].kind, instruction_kind::binary_function);
    EXPECT_EQ((*p)[3].payload.binary, &fn::multiply);
    EXPECT_EQ((*p)[4].payload.binary, &fn::add);

    // A binding holds a variable id, a pointer to a compiled expression and a constant. This
    // lookup offers variable 1000 for whatever name it is asked, so PI turning up below as a
    // double constant shows that the compiler did not take it from the lookup.
    auto q = compile_formula("ROUND(-X, 2) ? ~1 : SIN(PI)", [](std::string_view) {
        return std::optional(math_parser::identifier_binding{1000, nullptr, {}});
    });
    ASSERT_TRUE(q);
    // The condition and both arms are laid out one after the other and ternary_select comes last.
    // There is no jump in the sequence, so both arms are computed before one of the results is
    // picked.
    const std::vector<instruction_kind> kinds{instruction_kind::variable,        instruction_kind::unary_function,
                                              instruction_kind::int_constant,    instruction_kind::binary_function,
                                              instruction_kind::int_constant,    instruction_kind::unary_function,
                                              instruction_kind::double_constant, instruction_kind::unary_function,
                                              instruction_kind::ternary_select};
    ASSERT_EQ(q->size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ((*q)[i].kind, kinds[i]) << "instruction " << i;
    EXPECT_EQ((*q)[0].payload.variable_id, 1000u);
    EXPECT_EQ((*q)[1].payload.unary, &fn::negate);
    EXPECT_EQ((*q)[3].payload.binary, &fn::round_to);
    EXPECT_EQ((*q)[5].payload.unary, &fn::bit_not);
    EXPECT_EQ((*q)[7].payload.unary, &fn::sin);
}

// A sum of n constants needs n constants and n - 1 additions: five terms give 9 instructions,
// which fit inside the object, and eight terms give 15, which need the heap. Changing the in-place
// capacity must keep it between these two sizes.
TEST(Compiler, ShortProgramsStayInPlace)
{
    auto small = compile_formula("1+2+3+4+5", names{}.lookup());
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), 9u);
    EXPECT_FALSE(small->uses_heap());
    auto large = compile_formula("1+2+3+4+5+6+7+8", names{}.lookup());
    ASSERT_TRUE(large);
    EXPECT_EQ(large->size(), 15u);
    EXPECT_TRUE(large->uses_heap());
    // A moved program keeps its instructions, in place or on the heap.
    math_parser::compiled_formula_data moved_small = std::move(*small), moved_large = std::move(*large);
    // The moves have to carry over both storage forms, so the two moved programs are run and not
    // just measured. The sums are 15 for 1 to 5 and 36 for 1 to 8.
    EXPECT_EQ(math_parser::evaluate(moved_small).value(), tValue(15));
    EXPECT_EQ(math_parser::evaluate(moved_large).value(), tValue(36));
}

// Each compile builds in storage it does not share with the one before:
// long, short, failed and long again, every program holds only its own
// instructions in storage of its own size.
TEST(Compiler, ConsecutiveProgramsKeepTheirOwnInstructions)
{
    // Builds "1 + 2 + ... + 40", which has 40 constants and 39 additions, hence the 79
    // instructions expected below. Its value is 40 * 41 / 2 = 820.
    std::string sum = "1";
    for (int i = 2; i <= 40; ++i)
        sum.append(" + ").append(std::to_string(i));
    auto longer = compile_formula(sum, names{}.lookup());
    auto shorter = compile_formula("7 * 6", names{}.lookup());
    // The failure comes after some instructions have already been produced. None of them may turn
    // up in the program compiled next.
    EXPECT_FALSE(compile_formula("1 + (2", names{}.lookup()));
    // Nine constants and eight operators make 17 instructions. The power gives 1024, and the
    // alternating steps of one leave 1023.
    auto again = compile_formula("2 ** 10 - 1 + 1 - 1 + 1 - 1 + 1 - 1", names{}.lookup());
    ASSERT_TRUE(longer && shorter && again);
    EXPECT_EQ(longer->size(), 79u);
    // For a program on the heap the capacity equals the size, so no spare room from building it is
    // kept.
    EXPECT_EQ(longer->capacity(), 79u);
    EXPECT_EQ(shorter->size(), 3u);
    EXPECT_FALSE(shorter->uses_heap());
    EXPECT_EQ(again->size(), 17u);
    EXPECT_EQ(again->capacity(), 17u);
    // The programs are evaluated after the last compile. Storage shared between them would already
    // have been overwritten and would show up as a different value.
    EXPECT_EQ(math_parser::evaluate(*longer).value(), tValue(820));
    EXPECT_EQ(math_parser::evaluate(*shorter).value(), tValue(42));
    EXPECT_EQ(math_parser::evaluate(*again).value(), tValue(1023));
}

// Follows a constant, a variable and two built-in names from the text to the result. Names are
// case-sensitive here: PI belongs to the compiler, while pi is an ordinary name that the lookup
// has to supply.
TEST(Compiler, BindsNamesThroughTheLookup)
{
    names n;
    n.constants["C"] = tValue(2.5);
    n.constants["E"] = tValue(100); // never consulted
    n.variables["X.Min"] = tValue(4);
    // The wrapper answers pi itself and passes other names on, so n.asked records just what the
    // compiler could not settle alone. The constant 100 for E would change the result if it were
    // used.
    auto p = compile_formula("C * X.Min + E - pi", [&](std::string_view name) {
        if (name == "pi")
            return std::optional(math_parser::identifier_binding{0, nullptr, tValue(3)});
        return n.lookup()(name);
    });
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)[0].kind, instruction_kind::double_constant);
    EXPECT_EQ((*p)[0].payload.double_value, 2.5);
    EXPECT_EQ((*p)[1].kind, instruction_kind::variable);
    EXPECT_EQ(n.asked, (std::vector<std::string>{"C", "X.Min"})) << "PI and E are the compiler's own";
    // The program stores ids instead of values, so a reader has to be supplied at evaluation to
    // turn an id into the current value.
    const auto r = math_parser::evaluate(*p, [&](uint64_t id) { return n.read(id); });
    ASSERT_TRUE(r);
    // 2.5 * 4 is 10, plus Euler's number minus 3 gives about 9.718.
    EXPECT_DOUBLE_EQ(r->double_value, 2.5 * 4 + M_E - 3);
}

// Using a named expression inserts its instructions into the new program. Three for the first use,
// three for the second and one multiply make 7, and (10 + 1) * (10 + 1) gives 121.
TEST(Compiler, SplicesExpressionCopies)
{
    names n;
    // The id 1000 is fixed while compiling the expression and is copied along with its
    // instructions. The evaluation below therefore depends on n.read answering 1000 with the value
    // of A, the one variable n has.
    auto expr = compile_formula("A + 1", [](std::string_view) {
        return std::optional(math_parser::identifier_binding{1000, nullptr, {}});
    });
    ASSERT_TRUE(expr);
    n.variables["A"] = tValue(10);
    // The binding refers to the compiled expression through a pointer, so the expression has to
    // stay alive and unchanged until the compile that uses it has returned.
    n.expressions["EXPR"] = &*expr;
    auto p = compile_formula("EXPR * EXPR", n.lookup());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->size(), 7u) << "each use copies the three instructions";
    expr->clear(); // later changes of the source do not reach the copies
    const auto r = math_parser::evaluate(*p, [&](uint64_t id) { return n.read(id); });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, tValue(121));
}

struct refused_case {
    const char* formula;
    const char* reason; // the parse result's message
};

// googletest finds this overload through the namespace of the argument type and uses it to show
// the parameter of a failed case. Without it the output would be the raw bytes of two pointers.
void PrintTo(const refused_case& c, std::ostream* os) { *os << '"' << c.formula << '"'; }

class Refused : public ::testing::TestWithParam<refused_case> {};

// The refusals share one error code, so the code cannot tell them apart. The reason is visible
// only in the logged message, and that is where it is compared.
TEST_P(Refused, FailsWithReasonInTheLog)
{
    // The recorder has to exist before the compile, since the message is written during that call.
    log_recorder log;
    names n;
    // A is the one name that resolves here. The cases with B or pi rely on those names being
    // unknown.
    n.variables["A"] = tValue(1);
    const auto r = compile_formula(GetParam().formula, n.lookup());
    ASSERT_FALSE(r) << GetParam().formula << " compiled";
    EXPECT_EQ(r.error(), parse_error());
    EXPECT_TRUE(log.contains(std::string("km_parse_tree failed with result=") + GetParam().reason))
        << GetParam().formula << "; log: " << (log.taken().empty() ? "" : log.taken().back());
}

// The reason depends on which construct was waiting when the text stopped. "1 +" alone reports the
// end of the formula, "(1 +" reports the missing parenthesis, and "SIN(1" reports the missing end
// of the argument list. "1 2 $" is refused at the 2, before the unreadable character matters,
// unlike "1 $". Equality is a single "=", so in "1 == 1" the second one stands where an operand is
// needed.
INSTANTIATE_TEST_SUITE_P(
    EndsEarlyOrLeavesText, Refused,
    ::testing::Values(
        refused_case{"1 +", "Unexpected end of the formula."}, refused_case{"1 ?", "Unexpected end of the formula."},
        refused_case{"1 ? 2 :", "Unexpected end of the formula."}, refused_case{"A **", "Unexpected end of the formula."},
        refused_case{"1 ? 2", "expected colon for tri-nary operator."},
        refused_case{"1 ? 2 , 3", "expected colon for tri-nary operator."},
        refused_case{"SIN(1", "Failed to find closing ')' or ','"},
        refused_case{"SIN(1 2)", "Failed to find closing ')' or ','"},
        refused_case{"ROUND(1,", "Failed to find closing ')' or ','"},
        refused_case{"(1 +", "Failed to find a ')'."}, refused_case{"(1", "Failed to find a ')'."},
        refused_case{"(1 2)", "Failed to find a ')'."}, refused_case{"((1)", "Failed to find a ')'."},
        refused_case{"1 2", "Unexpected text after the end of the formula."},
        refused_case{"A A", "Unexpected text after the end of the formula."},
        refused_case{"1 2 $", "Unexpected text after the end of the formula."},
        refused_case{"1abc", "Unexpected text after the end of the formula."},
        refused_case{"(1))", "Unexpected text after the end of the formula."},
        refused_case{"1 : 2", "Unexpected text after the end of the formula."},
        refused_case{"1,2", "Unexpected text after the end of the formula."},
        refused_case{"1 == 1", "Failed to find terminal symbol for factor."}));

// An operand that cannot start gets one of two reasons, depending on what follows: ")" at the very
// end reports the unary operator message, ") 1" reports the missing terminal symbol. Function
// names are looked up together with their number of arguments, so SIN with two arguments fails
// like an unknown function. Mixed case such as Sin is refused, and constants or variables cannot
// be called.
INSTANTIATE_TEST_SUITE_P(
    BadTokensAndNames, Refused,
    ::testing::Values(
        refused_case{"1 $", "Invalid token found."}, refused_case{"$", "Invalid token found."},
        refused_case{"(1 $ 2)", "Invalid token found."}, refused_case{"1 + 0xg", "Invalid token found."},
        refused_case{"18446744073709551616", "Invalid token found."}, refused_case{"!A", "Invalid token found."},
        refused_case{"1 != 2", "Invalid token found."}, refused_case{"-$", "Failed to find token after unary operator."},
        refused_case{"+", "Failed to find token after unary operator."},
        refused_case{"~", "Failed to find token after unary operator."},
        refused_case{"PI()", "Failed to find token after unary operator."},
        refused_case{")", "Failed to find token after unary operator."},
        refused_case{") 1", "Failed to find terminal symbol for factor."},
        refused_case{"* 2", "Failed to find terminal symbol for factor."},
        refused_case{"SIN() + 1", "Failed to find terminal symbol for factor."},
        refused_case{"B + 1", "Failed to map a variable name to a identifier_id"},
        refused_case{".5", "Failed to map a variable name to a identifier_id"},
        refused_case{"pi", "Failed to map a variable name to a identifier_id"},
        refused_case{"Sin(0)", "Failed to map a function identifier to a actual function."},
        refused_case{"round(1.5, 0)", "Failed to map a function identifier to a actual function."},
        refused_case{"SIN(1, 2)", "Failed to map a function identifier to a actual function."},
        refused_case{"ROUND(1, 2, 3)", "Failed to map a function identifier to a actual function."},
        refused_case{"PI(1)", "Failed to map a function identifier to a actual function."},
        refused_case{"A(1)", "Failed to map a function identifier to a actual function."}));

// The counterpart of the refusals: blanks before a parenthesis, tabs and line breaks between
// tokens, upper and lower case function names, dots and underscores in names. Only acceptance is
// checked, not the values.
TEST(Compiler, AcceptsTheSpellingsThatExist)
{
    for (const char* f : {"SIN (0)", "sin(0)", "ROUND(1.5, 0)", "ROUND( 1.5 ,0 )", "ATAN(1)+atan(1)", "X.Min", "A_b.c",
                          "-(-(-1))", "\t1\n+\r2\f", "ABS(SQRT(4)) * (1 ? TRUNC(2.5) : 3)"}) {
        // The lookup binds whatever it is asked to the constant 1, so a failure here can come only
        // from the grammar or a function name, not from an unresolved variable.
        const auto r = compile_formula(f, [](std::string_view) {
            return std::optional(math_parser::identifier_binding{0, nullptr, tValue(1)});
        });
        EXPECT_TRUE(r) << f;
    }
}

// One line names the variable that did not resolve, and the other reports the failed parse with
// the last token seen. The total of 2 makes sure nothing further is logged for the same mistake.
TEST(Compiler, UnknownNameIsLoggedTwice)
{
    log_recorder log;
    EXPECT_FALSE(compile_formula("1 + Missing", names{}.lookup()));
    EXPECT_EQ(log.count("Failed to map variable 'Missing' to either a constant or a pValue."), 1u);
    EXPECT_TRUE(log.contains("km_parse_tree failed with result=Failed to map a variable name to a identifier_id. "
                             "Last token view: 'Missing'."));
    EXPECT_EQ(log.taken().size(), 2u);
}

// Blank text is a success with zero instructions, not a parse error. A caller that requires a
// formula has to check for emptiness itself.
TEST(Compiler, EmptyTextIsAnEmptyProgram)
{
    for (const char* f : {"", " ", "\n\t"}) {
        const auto r = compile_formula(f, names{}.lookup());
        ASSERT_TRUE(r) << '"' << f << '"';
        EXPECT_TRUE(r->empty());
    }
}

// Hostile texts end in a parse error, not in an exhausted stack or heap.
TEST(Compiler, DeepNestingIsRefused)
{
    log_recorder log; // keeps the expected errors out of the test output
    const std::size_t n = 100000;
    // The first five texts open 100000 levels each in a different way, and the last one leaves its
    // parentheses unclosed. Chains of "**" and of "1?" are refused although they contain no
    // parentheses, so they count as nesting, unlike the long chain of "+" that compiles further
    // down.
    for (const std::string& f : {std::string(n, '(') + "1" + std::string(n, ')'), std::string(n, '-') + "1",
                                 std::string(n, '~') + "1", "1" + [&] {
                                     std::string s;
                                     for (std::size_t i = 0; i < n; ++i)
                                         s += "**1";
                                     return s;
                                 }(),
                                 [&] {
                                     std::string s;
                                     for (std::size_t i = 0; i < n; ++i)
                                         s += "1?";
                                     return s + "1";
                                 }(),
                                 std::string(n, '(')}) {
        const auto r = compile_formula(f, names{}.lookup());
        // The cut to 20 characters keeps a failure message readable, since the texts are at least
        // 100000 characters long.
        ASSERT_FALSE(r) << f.substr(0, 20);
        EXPECT_EQ(r.error(), parse_error());
    }
    // Checked once after the loop, so it shows that the depth limit was reported for at least one
    // of the texts. The loop itself requires just the parse error.
    EXPECT_TRUE(log.contains("Formula is nested too deeply."));

    // Nesting that real descriptions use is far below the limit.
    std::string ok;
    // Opens 60 levels of the form "(1 + (1 + ... 1))". A depth limit lowered to fewer levels than
    // this would fail here.
    for (int i = 0; i < 60; ++i)
        ok += "(1 + ";
    ok += "1";
    ok.append(60, ')');
    EXPECT_TRUE(compile_formula(ok, names{}.lookup()));
}

// A flat sum may be long because it does not nest. It takes 20001 constants and 20000 additions,
// 40001 instructions in all, so the limit on program size has to stay above that. During
// evaluation no more than two values wait at a time.
TEST(Compiler, LongFlatFormulasCompile)
{
    std::string f = "0";
    for (int i = 0; i < 20000; ++i)
        f += " + 1";
    const auto r = formula_test::run(f);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, tValue(20000));
}

// Splicing doubles the size with each step: 1, 3, 7, 15 and so on, as two copies and one addition
// are emitted. The text stays at five characters throughout, so a limit on text length or nesting
// would not stop this growth, and the output itself has to be bounded.
TEST(Compiler, SplicingCannotGrowWithoutBound)
{
    log_recorder log;
    // Each expression uses the previous one twice: 2^40 instructions if spliced blindly.
    std::vector<math_parser::compiled_formula_data> chain;
    chain.reserve(40);
    auto first = compile_formula("1", names{}.lookup());
    ASSERT_TRUE(first);
    chain.push_back(std::move(*first));
    bool refused = false;
    for (int i = 1; i < 40 && !refused; ++i) {
        // Taken anew in each round and used before the push_back below, so the pointer is not held
        // across a change of the vector.
        const math_parser::compiled_formula_data* prev = &chain.back();
        auto next = compile_formula("P + P", [prev](std::string_view) {
            return std::optional(math_parser::identifier_binding{0, prev, {}});
        });
        if (!next) {
            refused = true;
            break;
        }
        chain.push_back(std::move(*next));
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(log.contains("Failed to add token to output."));
    // The refused program was not appended, so the last element is the largest one that was
    // accepted, and it has to lie within the limit.
    EXPECT_LE(chain.back().size(), math_parser::max_formula_instructions);
}

} // namespace
