// The adapter history: its lines as written, and the rows the support page makes of them.

#include "ReportFixtures.h"
#include "report/CKwelHtmlHistory.h"
#include "report/KwelHistory.h"

#include <gtest/gtest.h>
#include <sstream>
#include <vector>

using namespace reporttest;

namespace {

// Turns adapter lists into history text and history text into table rows, and compares both with
// exact strings. The writer puts out a snapshot header and one line per adapter; the reader
// gathers the lines under a header into a block and, once the next header closes it, compares it
// with the block before. Rows() feeds several texts to one reader, and Row() spells out the HTML
// expected for one difference. The last test joins both halves by reading back what the writer
// wrote.
const std::time_t kT1 = 1797344556; // 2026-Dec-15 14:22:36

// The cases pass names with a leading blank: the reader takes MAC and MT as words and keeps the
// rest of the line, separator included, so "A 1 a" ends in " a".
std::string Row(const std::string& time, const std::string& action, const std::string& mac,
                const std::string& mt, const std::string& name) {
    return "<tr>  <td>" + time + "</td>  <td>" + action + "</td>  <td>" + mac + "</td>  <td>" + mt +
           "</td>  <td>" + name + "</td></tr>";
}

// The rows of the files read one after another on one reader.
std::string Rows(const std::vector<std::string>& files) {
    std::ostringstream out;
    // One reader serves all files because it must remember the last block of the file before. With
    // a reader per file, A's row in the second case below would be lost.
    CKwelHtmlHistory history(out);
    for (const std::string& file : files) {
        std::istringstream in(file);
        history.parseHistoryStream(in);
    }
    return out.str();
}

} // namespace

TEST(KwelHistory, BlocksListLocalThenRemoteAdaptersWithMtAndName) {
    std::list<CKwelLocalDevice> locals;
    // The MT value is taken from the bracketed part of the manufacturer text: [CR;MT2001] gives
    // 2001 although another entry stands first, and a text without brackets gives none.
    locals.push_back(
        Local(Mac(0x10, 1), CKwelDevice::eTypeThunder, "v", "vorlix Strandline 200 [CR;MT2001]", "Hall",
              {Remote(Mac(0x10, 2), CKwelDevice::eTypeThunder, "vorlix Strandline", "Living room", 1, 2),
               Remote(Mac(0x10, 3), CKwelDevice::eTypeThunder, "vorlix [MT9]", "", 1, 2)}));
    // A line feed inside a device text would split the adapter's line in two, so each is expected
    // as U+FFFD.
    locals.push_back(Local(Mac(0x20, 1), CKwelDevice::eTypePanther, "v", "vorlix X [MT3\n]", "Two\nlines"));
    std::ostringstream out;
    KwelHistory::WriteSupportHistory(out, locals, kT1);
    EXPECT_EQ(out.str(), "snapshot 2026-Dec-15 14:22:36\n"
                         "00:B0:52:10:00:01 2001 Hall\n"
                         "00:B0:52:10:00:02  Living room\n" // no MT entry: two blanks
                         "00:B0:52:10:00:03 9 \n"
                         "00:B0:52:20:00:01 3\xEF\xBF\xBD Two\xEF\xBF\xBDlines\n");

    // Without adapters the header is still written: the reader needs it to close the preceding
    // block and to find that adapters have vanished.
    std::ostringstream empty;
    KwelHistory::WriteSupportHistory(empty, {}, kT1);
    EXPECT_EQ(empty.str(), "snapshot 2026-Dec-15 14:22:36\n");
}

TEST(CKwelHtmlHistory, RowsForAppearingAndVanishingAdapters) {
    const std::string t1 = "2026-Dec-15 14:22:36", t2 = "2026-Dec-15 15:22:36";
    struct Case {
        const char* what;
        std::vector<std::string> files;
        // New adapters come before gone ones. A gone row has the time of the block that lacks the
        // adapter, but MT and name from the block before: in the first case A is missing at t2 and
        // is shown with 1 and a.
        std::string rows;
    } cases[] = {
        {"blocks (t1: A, B), (t2: B, C), (t3: C): the newest block is never compared",
         {"snapshot " + t1 + "\nA 1 a\nB 2 b\nsnapshot " + t2 +
          "\nB 2 b\nC 3 c\nsnapshot 2026-Dec-15 16:22:36\nC 3 c\n"},
         Row(t1, "new", "A", "1", " a") + Row(t1, "new", "B", "2", " b") + Row(t2, "new", "C", "3", " c") +
             Row(t2, "gone", "A", "1", " a")},
        {"the last block of the previous file is compared at the first header of the current one",
         {"snapshot " + t1 + "\nA 1 a\n", "snapshot " + t2 + "\nB 2 b\n"},
         Row(t1, "new", "A", "1", " a")},
        {"a changed MT or name gives no row",
         {"snapshot " + t1 + "\nA 1 a\nsnapshot " + t2 + "\nA 7 renamed\nsnapshot " + t2 + "\n"},
         Row(t1, "new", "A", "1", " a")},
        {"without an MT entry the name's first word is read as the MT value; blanks in names stay",
         {"snapshot " + t1 + "\nA  Living room\nsnapshot " + t2 + "\n"},
         Row(t1, "new", "A", "Living", " room")},
        {"an empty MT and name never take the next line's words",
         {"snapshot " + t1 + "\nA  \nB 2 b\nsnapshot " + t2 + "\n"},
         Row(t1, "new", "A", "", "") + Row(t1, "new", "B", "2", " b")},
        {"an empty file or headers alone give no rows",
         {"", "snapshot " + t1 + "\nsnapshot " + t2 + "\n"},
         ""},
        {"a header whose time cannot be read ends that file; rows written until then stay",
         {"snapshot " + t1 + "\nA 1 a\nsnapshot yesterday\nB 2 b\nsnapshot " + t2 + "\n"},
         Row(t1, "new", "A", "1", " a")},
        {"lines too long for a history line are skipped",
         {"snapshot " + t1 + "\nA 1 a\n" + std::string(CKwelHtmlHistory::cMaxLine + 1, 'x') +
          " 1 x\nsnapshot " + t2 + "\n"},
         Row(t1, "new", "A", "1", " a")},
        {"text from the file is escaped and made valid UTF-8",
         {"snapshot " + t1 + "\n<b>&amp; M\xFF <script>\nsnapshot " + t2 + "\n"},
         Row(t1, "new", "&lt;b&gt;&amp;amp;", "M\xEF\xBF\xBD", " &lt;script&gt;")},
        {"lines before the first header have no time",
         {"A 1 a\nsnapshot " + t1 + "\n"},
         Row("", "new", "A", "1", " a")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rows(c.files), c.rows) << c.what;
}

TEST(CKwelHtmlHistory, ReadsBackWhatTheWriterWrote) {
    std::list<CKwelLocalDevice> first, second;
    first.push_back(
        Local(Mac(0x10, 1), CKwelDevice::eTypeThunder, "v", "vorlix S [MT2001]", "Hall",
              {Remote(Mac(0x10, 2), CKwelDevice::eTypeThunder, "vorlix S [MT2002]", "Desk corner", 1, 2)}));
    second.push_back(Local(Mac(0x10, 1), CKwelDevice::eTypeThunder, "v", "vorlix S [MT2001]", "Hall"));
    std::ostringstream file;
    KwelHistory::WriteSupportHistory(file, first, kT1);
    KwelHistory::WriteSupportHistory(file, second, kT1 + 3600);
    // This snapshot repeats the second one, but its header closes the second block; without it the
    // gone row for Desk corner would not appear.
    KwelHistory::WriteSupportHistory(file, second, kT1 + 7200);
    EXPECT_EQ(Rows({file.str()}),
              Row("2026-Dec-15 14:22:36", "new", "00:B0:52:10:00:01", "2001", " Hall") +
                  Row("2026-Dec-15 14:22:36", "new", "00:B0:52:10:00:02", "2002", " Desk corner") +
                  Row("2026-Dec-15 15:22:36", "gone", "00:B0:52:10:00:02", "2002", " Desk corner"));
}
