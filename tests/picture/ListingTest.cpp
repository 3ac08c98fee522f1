// The program text the "program" window shows. Its lines are fixed one by one, so the test
// pins each structural element to its line number.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/picture/TestFiles.h"

namespace {

// Each test gets a fresh fixture, so the file is read again for every one. The tests use it in two
// forms: m_text whole, for searches over the file, and m_lines split, for checks by line number.
class Listing : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto bytes = arif::test::readBytes(ARIF_LISTING);
        m_text.assign(bytes.begin(), bytes.end());
        // A fatal assertion in SetUp keeps the test body from running, so no test works on an
        // empty text. It also guards the back() below, which needs at least one character.
        ASSERT_FALSE(m_text.empty());
        // getline gives the same lines with or without a final newline, so the line count could
        // not notice that it is gone. That is why it is checked here.
        ASSERT_EQ(m_text.back(), '\n');
        std::istringstream in(m_text);
        for (std::string line; std::getline(in, line);)
            m_lines.push_back(line);
    }

    // Line numbers count from 1, as an editor shows them.
    const std::string &line(int number) const { return m_lines.at(std::size_t(number - 1)); }

    std::string m_text;
    std::vector<std::string> m_lines;
};

}  // namespace

TEST_F(Listing, HasNinetySixShortAsciiLines)
{
    EXPECT_EQ(m_lines.size(), 96u);
    // getline splits at '\n' alone and would leave a '\r' at the end of each line. Searching the
    // whole text reports that once, with a plain cause.
    EXPECT_EQ(m_text.find('\r'), std::string::npos);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_LE(m_lines[i].size(), 50u);
        // A byte from 0x80 up fails whether char is signed (it is negative, below 0x20) or
        // unsigned (it is not below 0x7F). The cast makes the message show it as 128 to 255.
        for (const char c : m_lines[i])
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(static_cast<unsigned char>(c));
    }
}

TEST_F(Listing, EmptyLinesAreExactlyTheSeparators)
{
    std::vector<int> empty;
    for (int n = 1; n <= int(m_lines.size()); ++n)
        if (line(n).empty())
            empty.push_back(n);
    // From 48 to 80 the gaps are eight lines wide: seven lines of a button handler and the empty
    // line after it. Adding or removing a line anywhere shifts the later numbers here and in the
    // tests below.
    EXPECT_EQ(empty, (std::vector<int>{2, 4, 9, 39, 44, 46, 48, 56, 64, 72, 80, 85, 90, 95}));
}

TEST_F(Listing, InterfaceLinesStandWhereExpected)
{
    // Has to be fatal: line() uses at(), which would throw for a missing line and end the test
    // with a less useful message.
    ASSERT_EQ(m_lines.size(), 96u);
    EXPECT_TRUE(std::regex_match(line(1), std::regex(R"(unit\s+Unit1\s*;)")));
    EXPECT_EQ(line(3), "interface");
    EXPECT_EQ(line(5), "uses");
    EXPECT_EQ(line(6).back(), ' ');

    // The uses list runs over three lines. They are joined first, so the commas alone decide where
    // a name ends, wherever the lines break.
    std::string names = line(6) + line(7) + line(8);
    ASSERT_EQ(names.back(), ';');
    names.pop_back();
    std::vector<std::string> modules;
    std::stringstream list(names);
    for (std::string name; std::getline(list, name, ',');) {
        // For a piece of nothing but spaces both searches give npos: the first erase empties it
        // and the second starts at npos + 1, which is 0. The empty name then fails the pattern
        // instead of throwing.
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        EXPECT_TRUE(std::regex_match(name, std::regex("[A-Za-z][A-Za-z0-9]*"))) << name;
        modules.push_back(name);
    }
    EXPECT_EQ(modules.size(), 11u);

    EXPECT_EQ(line(10), "type");
    EXPECT_TRUE(std::regex_match(line(11), std::regex(R"(\s+TForm1\s*=\s*class\(TWindow\))")));

    const std::pair<const char *, const char *> members[] = {
        {"Edit1", "TEntryBox"},     {"Edit2", "TEntryBox"},     {"Edit3", "TEntryBox"},
        {"Button1", "TPushButton"}, {"Button2", "TPushButton"}, {"Button3", "TPushButton"},
        {"Button4", "TPushButton"}, {"Label1", "TTextLabel"},   {"Label2", "TTextLabel"},
        {"Label3", "TTextLabel"},   {"MainMenu1", "TMenuBar"},  {"N1", "TMenuItem"},
        {"N2", "TMenuItem"},        {"N3", "TMenuItem"},
    };
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(12 + i);
        const std::string pattern =
            std::string(R"(\s+)") + members[i].first + R"(\s*:\s*)" + members[i].second + R"(\s*;)";
        EXPECT_TRUE(std::regex_match(line(12 + i), std::regex(pattern))) << line(12 + i);
    }

    const char *handlers[] = {"Button1Click", "Button2Click", "Button3Click", "Button4Click",
                              "N2Click",      "N1Click",      "N3Click",      "FormCreate"};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(26 + i);
        const std::string pattern = std::string(R"(\s+procedure\s+)") + handlers[i]
            + R"(\s*\(\s*Sender\s*:\s*TObject\s*\)\s*;)";
        EXPECT_TRUE(std::regex_match(line(26 + i), std::regex(pattern))) << line(26 + i);
    }

    EXPECT_EQ(line(34), "  private");
    EXPECT_EQ(line(35), "    { Private declarations }");
    EXPECT_EQ(line(36), "  public");
    EXPECT_EQ(line(37), "    { Public declarations }");
    EXPECT_EQ(line(38), "  end;");
    EXPECT_EQ(line(40), "var");
    EXPECT_EQ(line(41), "  Form1: TForm1;");
    EXPECT_EQ(line(42), "  a, b, c: Double;");
}

TEST_F(Listing, ImplementationLinesStandWhereExpected)
{
    ASSERT_EQ(m_lines.size(), 96u);
    EXPECT_EQ(line(43), "implementation");
    EXPECT_EQ(line(45), "uses Unit2, Unit3;");
    EXPECT_TRUE(std::regex_match(line(47), std::regex(R"(\{\$R \w+\.ui\})")));

    // Button n computes with the n-th of the window's operations, in the buttons' order.
    const char operations[] = {'+', '-', '*', '/'};
    for (int i = 0; i < 4; ++i) {
        const int head = 49 + 8 * i;
        SCOPED_TRACE(head);
        EXPECT_EQ(line(head),
                  "procedure TForm1.Button" + std::to_string(i + 1) + "Click(Sender: TObject);");
        EXPECT_EQ(line(head + 1), "begin");
        EXPECT_EQ(line(head + 2), "a:=TextToNumber(Edit1.Text);");
        EXPECT_EQ(line(head + 3), "b:=TextToNumber(Edit2.Text);");
        EXPECT_EQ(line(head + 4), std::string("c:=a") + operations[i] + "b;");
        EXPECT_EQ(line(head + 5), "Edit3.Text:=ResultText(c);");
        EXPECT_EQ(line(head + 6), "end;");
    }

    const struct {
        int head;
        const char *handler;
        // Held as plain text; the dot is escaped when the pattern is built from it.
        const char *statement;
    } menus[] = {{81, "N2Click", "Form3.ShowModal;"},
                 {86, "N1Click", "Form2.ShowModal;"},
                 {91, "N3Click", "Close;"}};
    // Each of these handlers takes four lines and one empty line, so the heads are five apart.
    // Their statement must be indented by at least one space, while the button statements are
    // compared from the first column.
    for (const auto &m : menus) {
        SCOPED_TRACE(m.head);
        EXPECT_EQ(line(m.head),
                  std::string("procedure TForm1.") + m.handler + "(Sender: TObject);");
        EXPECT_EQ(line(m.head + 1), "begin");
        // The inner replace turns "Form3.ShowModal;" into "Form3\.ShowModal;", so the dot matches
        // a dot and not just any character. "Close;" has none and passes through unchanged.
        EXPECT_TRUE(std::regex_match(
            line(m.head + 2),
            std::regex(std::string(R"(\s+)")
                       + std::regex_replace(m.statement, std::regex(R"(\.)"), R"(\.)"))))
            << line(m.head + 2);
        EXPECT_EQ(line(m.head + 3), "end;");
    }

    // FormCreate is declared but has no body.
    EXPECT_EQ(m_text.find("TForm1.FormCreate"), std::string::npos);
    EXPECT_EQ(line(96), "end.");
}
