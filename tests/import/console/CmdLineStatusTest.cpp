// The console's progress sink and its two displays, and the password prompt's editing rules.

#include "import/console/CmdLineStatus.h"

#include <gtest/gtest.h>

#include "import/ImportStatistics.h"
#include "import/console/PasswordPrompt.h"
#include "runtime/Log.h"
#include "tests/import/console/Capture.h"
#include "tests/support/TestSupport.h"

namespace Tarvik::Import::Cli {

namespace {

// A job of four items with one error and one warning, as the worker reports it.
void RunJob(CmdLineStatus& status) {
    // SetDone(1) followed by three Steps brings the count to 4 of 4. One error and one warning are
    // reported between the steps.
    status.BeginAccount("anna@example.com");
    status.SetTotal(4);
    status.SetDone(1);
    status.Step();
    status.ReportError("item 2 failed");
    status.Step();
    status.ReportWarning("item 3 too large");
    status.Step();
    status.SetStatus("Importing messages");
    status.Finished();
}

TEST(CmdLineStatus, PlainLinesWhenNotOnATerminal) {
    Capture out;
    ImportParams params;
    {
        CmdLineStatus status(params, MakePlainScreen(out.Fd()));
        RunJob(status);
        EXPECT_EQ(status.Errors(), 1);
        EXPECT_EQ(status.Warnings(), 1);
    }
    // The job begins by printing the empty state as 0 of 0 (100%) with both counts at zero.
    // SetTotal alone printed nothing, and each SetDone or Step printed one progress line. A
    // problem reprints only its own count line, and SetStatus added no line. The closing summary
    // lists every problem after the totals.
    EXPECT_EQ(out.Text(),
              "Overall Progress:      0 of      0 (100%)\n"
              "Total Errors:  0\n"
              "Total Warnings:  0\n"
              "Overall Progress:      1 of      4 ( 25%)\n"
              "Overall Progress:      2 of      4 ( 50%)\n"
              "Total Errors:  1\n"
              "Overall Progress:      3 of      4 ( 75%)\n"
              "Total Warnings:  1\n"
              "Overall Progress:      4 of      4 (100%)\n"
              "PST Import had Errors or Warnings\nTotal Errors: 1\nTotal Warnings: 1\n"
              "Error: item 2 failed\nWarning: item 3 too large\n");
    // Problems are copied into the job record in the order they were reported.
    ASSERT_EQ(params.problems.size(), 2u);
    EXPECT_EQ(params.problems[0].kind, ProblemKind::Error);
    EXPECT_EQ(params.problems[0].message, "item 2 failed");
    EXPECT_EQ(params.problems[1].kind, ProblemKind::Warning);
}

TEST(CmdLineStatus, FullScreenOnATerminal) {
    Capture out;
    ImportParams params;
    {
        // 8 rows of 20 columns: the warnings line (row 7) is the last row.
        CmdLineStatus status(params, MakeTerminalScreen(out.Fd(), TerminalSize{8, 20}));
        RunJob(status);
        status.SetDone(8);  // more than the total: the bar stops short of the last column
    }
    std::string text = out.Text();
    // The screen opens by switching to the alternate screen, clearing it and hiding the cursor.
    EXPECT_EQ(text.find("\x1b[?1049h\x1b[2J\x1b[?25l"), 0u) << "alternate screen, cleared, cursor hidden";
    // Row escapes are 1-based, and \x1b[K clears the rest of the row after each line is drawn.
    EXPECT_NE(text.find("\x1b[4;1HOverall Progress:      2 of      4 ( 50%)\x1b[K"), std::string::npos);
    EXPECT_NE(text.find("\x1b[6;1HTotal Errors:  1\x1b[K"), std::string::npos);
    EXPECT_NE(text.find("\x1b[8;1HTotal Warnings:  1\x1b[K"), std::string::npos);
    std::string cell = "\u00a6";
    // A bar is drawn at row 2, column 1 as `cells` broken-bar characters, and then the rest of the
    // row is cleared.
    auto bar = [&](int cells) {
        std::string drawn = "\x1b[2;1H";
        for (int i = 0; i < cells; ++i)
            drawn += cell;
        return drawn + "\x1b[K";
    };
    // 2 of 4 is 50% of 20 columns, which is 10 cells. The later 8 of 4 is capped at 19 cells.
    EXPECT_NE(text.find(bar(10)), std::string::npos) << "half of 20 columns";
    EXPECT_NE(text.find(bar(19)), std::string::npos) << "never the last column";
    EXPECT_EQ(text.find(bar(20)), std::string::npos);
    // Back on the normal screen, the closing text stays readable.
    std::string end =
        "\x1b[?25h\x1b[?1049lPST Import had Errors or Warnings\nTotal Errors: 1\nTotal Warnings: 1\n"
        "Error: item 2 failed\nWarning: item 3 too large\n";
    // The cursor is shown again and the alternate screen is left before the summary, so the
    // summary lands on the normal screen.
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

TEST(CmdLineStatus, ACleanJobSaysItIsComplete) {
    Capture out;
    ImportParams params;
    {
        CmdLineStatus status(params, MakePlainScreen(out.Fd()));
        status.BeginAccount("anna@example.com");
        status.Finished();
    }
    EXPECT_NE(out.Text().find("PST Import Complete\nTotal Errors: 0\nTotal Warnings: 0\n"),
              std::string::npos);
    // 1 of 3 truncates to 33. A total of zero counts as done, and a count past the total is
    // clamped to 100.
    EXPECT_EQ(CmdLineStatus::Percent(1, 3), 33);
    EXPECT_EQ(CmdLineStatus::Percent(0, 0), 100);
    EXPECT_EQ(CmdLineStatus::Percent(5, 4), 100);
}

TEST(CmdLineStatus, TheClosingTextNamesItemsLeftOutAndTheFirstProblemsAndCountsTheRest) {
    Capture out;
    ImportParams params;
    params.statistics = std::make_shared<ImportStatistics>();
    // The kinds are expected in name order, IPM.Activity before IPM.StickyNote, even though they
    // were given the other way round.
    params.statistics->itemsLeftOut = {{"IPM.StickyNote", 2}, {"IPM.Activity", 1}};
    // A problem already in the record from an earlier file is not printed in this job's closing
    // text.
    params.problems.push_back({ProblemKind::Error, "", "a problem of the file before"});
    {
        CmdLineStatus status(params, MakePlainScreen(out.Fd()));
        status.BeginAccount("anna@example.com");
        for (int i = 1; i <= 22; ++i) {
            status.ReportWarning("warning " + std::to_string(i));
        }
        status.Finished();
    }
    std::string text = out.Text();
    EXPECT_NE(text.find("Total Warnings: 22\n"
                        "Not imported, of kinds this program does not import: IPM.Activity 1, IPM.StickyNote 2\n"
                        "Warning: warning 1\n"),
              std::string::npos)
        << text;
    // Only the first 20 problems are written out. The last 2 are summed into one line that says
    // "errors and warnings" whatever their kind.
    EXPECT_NE(text.find("Warning: warning 20\n... and 2 more errors and warnings\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("warning 21"), std::string::npos);
    EXPECT_EQ(text.find("the file before"), std::string::npos);
}

TEST(PasswordEditor, EditsAsTheUserTypes) {
    struct Case {
        std::string typed;
        std::string password;
        std::string echo;
    } cases[] = {
        {"secret\r", "secret", "******"},
        {"ab\x7f"
         "c\n",
         "ac", "**\b \b*"},
        {"\b\ba\bb\n", "b", "*\b \b*"},
        {"a\tb\x1b[Ac\x1bOPd\x01\n", "abcd", "****"},          // Tab, cursor up, F1, Ctrl-A are ignored
        {"\xc3\xa9t\xc3\xa9\x7f\n", "\xc3\xa9t", "***\b \b"},  // characters, not bytes
        {"ab\nc", "ab", "**"},
    };
    // Bytes are fed one at a time, and the echo is the concatenation of what each Feed returns.
    // Enter, as \r or \n, finishes the password. DEL and \b erase the last character, echoing "\b
    // \b", and do nothing on empty input. Escape sequences and other control bytes are dropped. A
    // two-byte UTF-8 character gets a single star. Bytes after Enter are ignored.
    for (const Case& test : cases) {
        PasswordEditor editor;
        std::string echo;
        for (unsigned char byte : test.typed) {
            echo += editor.Feed(byte);
        }
        EXPECT_TRUE(editor.Done());
        EXPECT_EQ(editor.Password(), test.password);
        EXPECT_EQ(echo, test.echo);
    }

    // The password is cut at kMaxCharacters, so the 300 x's and the é after them are not all kept.
    PasswordEditor longest;
    std::string typed(300, 'x');
    for (unsigned char byte : typed + "\xc3\xa9\r") {
        longest.Feed(byte);
    }
    EXPECT_EQ(longest.Password(), std::string(PasswordEditor::kMaxCharacters, 'x'));
}

}  // namespace

}  // namespace Tarvik::Import::Cli
